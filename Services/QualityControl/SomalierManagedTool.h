#pragma once

#include "Services/Process/ProcessRunner.h"

#include <QString>

#include <optional>

namespace veltor {

// Where the application installs somalier itself: a conda installation whose
// root folder is named "conda", with the executable at "bin/somalier" and
// conda's package records in "conda-meta". Reads the file system; never fails.
namespace SomalierManagedTool {

// The "conda" prefix of an executable at ".../conda/bin/somalier" (the path
// standardised, not resolved); none for any other path.
std::optional<QString> managedCondaRoot(const QString& executable);

// Whether `executable` is an executable file inside such a prefix whose
// "conda-meta" holds a package record "somalier-*.json" (a regular file).
bool isManagedInstallation(const QString& executable);

// The version number of "somalier version: <n>" in the output of a run that
// succeeded and was not cut; none otherwise.
std::optional<QString> version(const ProcessRunner::Result& result);

} // namespace SomalierManagedTool

} // namespace veltor

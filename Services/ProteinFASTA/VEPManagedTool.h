#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The read side of the application's own Ensembl VEP installation, the folder
// "VEP" in the managed tools root. Reads the file system; never fails.
namespace VEPManagedTool {

// The perl overlay's natively built DB_File module, relative to the
// installation folder (the perl architecture name of conda's linux builds).
QString nativeDBFileModule();

// <toolsRoot>/VEP.
QString directory(const QString& toolsRoot);

// The launcher <toolsRoot>/VEP/vep when the folder is an owned root of "vep"
// whose readiness marker records a validated VEP 116.2 for GRCh38/MANE v1.5,
// and the launcher, its perl, the adapter script, the DB_File module and the
// upstream VEP script are present, non-empty files inside the folder (the
// first three executable); none otherwise.
std::optional<QString> executable(const QString& toolsRoot);

} // namespace VEPManagedTool

} // namespace veltor

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The managed T1K launcher and the runtime files T1K needs. The installer
// writes a three-line launcher that starts the run script of a conda
// environment; beside that run script lie T1K's four worker programs.
//
//   #!/bin/sh
//   # Veltor T1K runtime: <Base64 of the run script's UTF-8 path>
//   exec '<path, each ' written as '\''>' "$@"
//
// A file whose second line carries the marker counts as a managed launcher only
// when it is byte for byte that text; the path is read back from the Base64
// line, never from the exec line. Any other text file is a plain run script.
// Nothing here throws or writes; the file-system reads may run on any thread.
namespace T1KRuntimeLayout {

inline const QString launcherMarker = QStringLiteral("# Veltor T1K runtime: ");

// The launcher text for the run script at `original` (links not resolved).
QByteArray wrapperContents(const QString& original);

// The run script that `executable` finally starts, links resolved: the
// wrapped script of a managed launcher, or the executable itself when it is a
// plain run script. None when the file cannot be read, its first 16,384 bytes
// are not UTF-8, or a managed launcher is not exactly the managed text (or
// names a relative path, or one with a NUL or line break).
std::optional<QString> resolvedScript(const QString& executable);

// What keeps `executable` from running T1K, in check order: an unreadable or
// altered launcher, or a run script, "bam-extractor", "fastq-extractor",
// "genotyper" or "analyzer" that is missing from the run script's folder,
// leaves it through a link, is not a regular file or not executable. Empty
// means usable.
QStringList validationIssues(const QString& executable);

} // namespace T1KRuntimeLayout

} // namespace veltor

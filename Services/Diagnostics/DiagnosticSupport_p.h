#pragma once

// Internal to the diagnostic recorders: small file and text helpers they share.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace veltor::diagnostics {

// Creates `path` and any missing parent folders, each new one with `mode`
// (not widened by the umask). An existing folder (or a link to one) is fine.
// Throws PosixError.
void createDirectories(const QString& path, mode_t mode);

// Removes `path`: a folder with everything in it, never following a link (a
// link is removed itself). Throws PosixError for the first failure.
void removeTree(const QString& path);

// The last component of a path as a file browser names it: "/usr/bin/samtools"
// -> "samtools", "a/b/" -> "b", "/" -> "/", "" -> "".
QString lastPathComponent(const QString& path);

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString graphemePrefix(const QString& text, qsizetype count);
// The last `count` grapheme clusters of `text`; `cut` tells whether any were dropped.
QString graphemeSuffix(const QString& text, qsizetype count, bool* cut = nullptr);

// The monotonic clock (CLOCK_MONOTONIC, time since boot) in nanoseconds.
quint64 monotonicNanoseconds();

} // namespace veltor::diagnostics

#pragma once

#include <QList>
#include <QString>

namespace veltor {

// Deletes a successful run's intermediate outputs from its output folder.
// Nothing is deleted unless the folder is a safe place (not "/", not the home
// folder, not a symbolic link), the run manifest of exactly this run (inside
// the folder) says "succeeded" with a finish time, and at least one PDF report
// in "Rohdaten Berichte" matches the SHA-256 and size its report manifest of
// this run records. Even then only files the authorising manifests list and
// that are unchanged since (same size and digest as recorded) are removed:
// the run manifest's outputs directly in the output folder, and the listed
// companions of each validated PDF plus its report manifest. Files the user
// put there, symbolic links, folders that no manifest lists, changed files and
// the preserved files stay.
namespace WorkflowOutputCleanupPolicy {

inline constexpr const char* retainedDirectoryName = "Rohdaten Berichte";

// Returns the paths removed, in order of removal. Throws
// WorkflowOutputCleanupError before deleting anything when a check fails, and
// PosixError when listing or removing fails (what was removed stays removed).
QList<QString> clean(const QString& outputDirectory, const QString& currentRunID, const QString& currentRunManifest,
                     const QList<QString>& preserving, const QString& homeDirectory);

// The duplicate-marked BAM of a sample and its two possible index names.
QList<QString> alignmentOutputs(const QString& outputDirectory, const QString& sampleID);

// A regular file (not a link) named *.pdf (any case) that starts with "%PDF",
// ends with an end-of-file marker and holds at least one page object (also
// inside compressed object streams).
bool isSuccessfulPDF(const QString& path);

} // namespace WorkflowOutputCleanupPolicy
} // namespace veltor

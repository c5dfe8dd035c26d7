#pragma once

#include "Services/Core/CancellationToken.h"

#include <QList>
#include <QString>

#include <string_view>

namespace veltor {

// Publishes files that belong together (the FASTQ files of one export, a BAM
// with its index and unmapped reads, the reports of one trimming run) all or
// nothing: afterwards every destination holds its new file, or every
// destination holds what it held before. Temporaries ("." + name + "." + UUID +
// ".group-publishing", apart from single-file partials so that only the
// group's own record settles them) and backups ("." + name + "." + UUID + ".backup", a second
// link to the old file, so the destination name keeps a complete file) lie in
// each destination's folder and share one UUID per call. The record
// ".<UUID>.group-publication" in the first destination's folder lets
// AtomicArtifactWriter::recoverInterrupted() undo a group killed mid-way (or
// finish one killed after its last file went in). Built on
// Platform/FileSystemCalls and the writer's locking protocol.
namespace ArtifactGroupPublisher {

// The i-th source goes to the i-th destination. Throws PosixError EINVAL for
// empty or unequal lists or two destinations naming the same path, ENOENT for
// a source that is not a regular file (also a symbolic link), FileError
// fileWriteFileExists for a destination that exists but is no regular file,
// CancellationError when `token` is cancelled before the group is complete, and
// the failing call's PosixError otherwise; the previous state is restored
// before any error after the checks is thrown.
void publish(const QList<QString>& sources, const QList<QString>& destinations,
             const CancellationToken& token = CancellationToken::none());

// publish() for a group that never replaces anything: every destination must
// be free (FileError fileWriteFileExists for anything there, also a regular
// file), and a file that takes a final name while the group goes in fails it
// (PosixError EEXIST) and stays untouched; the files this call put in go again.
void publishNew(const QList<QString>& sources, const QList<QString>& destinations,
                const CancellationToken& token = CancellationToken::none());

// Test seam: called after each file of the copy, backup and commit phases.
using StepHook = void (*)(std::string_view phase, int index);
void setStepHook(StepHook hook);

} // namespace ArtifactGroupPublisher

// Where a BAM-to-FASTQ export writes and where its files end up.
struct BAMFASTQPublication {
    QString directory;
    QString r1;
    QString r2;
    QString singletons;
    QList<QString> destinations; // r1, r2, singletons in the output folder

    // Creates the working folder (component "bam-to-fastq"). Throws PosixError.
    static BAMFASTQPublication prepare(const QString& tempDirectory, const QString& outputDirectory,
                                       const QString& sampleID);
    void publish(const CancellationToken& token = CancellationToken::none()) const;
};

// Unmapped reads: a BAM, its index and the two FASTQ files.
struct UnmappedReadsPublication {
    QString directory;
    QString bam;
    QString index;
    QString r1;
    QString r2;
    QList<QString> destinations; // bam, bam + ".bai", r1, r2 in the output folder

    static UnmappedReadsPublication prepare(const QString& tempDirectory, const QString& outputDirectory,
                                            const QString& sampleID);
    void publish(const CancellationToken& token = CancellationToken::none()) const;
};

// The HTML and JSON reports of one trimming run.
struct FastpReportPublication {
    QString directory;
    QString html;
    QString json;
    QList<QString> destinations; // the final HTML and JSON reports

    static FastpReportPublication prepare(const QString& tempDirectory, const QString& htmlReport,
                                          const QString& jsonReport, const QString& sampleID);
    void publish(const CancellationToken& token = CancellationToken::none()) const;
};

} // namespace veltor

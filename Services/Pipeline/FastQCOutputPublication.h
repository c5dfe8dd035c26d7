#pragma once

#include "Services/Core/CancellationToken.h"

#include <QList>
#include <QString>

#include <utility>

namespace veltor {

// Where a FastQC run reads and writes, and how its reports reach the output
// folder. FastQC names its reports after its input, so each input is linked
// into the working folder as "<sample>_R<n>.fastq[.gz|.bz2]". The plan never
// replaces a file: existing reports are refused before the tool runs and again
// before publishing.
struct FastQCOutputPublication {
    QString directory;
    QList<QString> inputs;                      // the links FastQC reads, in input order
    QList<std::pair<QString, QString>> outputs; // (report in the working folder, final name): HTML, then ZIP per input

    // `sampleName` is the run's resolved sample identifier (empty: "sample").
    // Creates the working folder in the runtime's temporary folder. Throws
    // PosixError ENOENT for an unreadable input, FastQCPublicationError
    // destinationExists for a report already in the output folder, and the
    // working folder is removed again on any failure.
    static FastQCOutputPublication prepare(const QList<QString>& inputFiles, const QString& sampleName,
                                           const QString& outputDirectory);

    // Checks every report first (FastQCPublicationError incompleteResult for a
    // missing, linked or empty one; FileError fileWriteFileExists when a final
    // name is taken), then publishes them as one group that never replaces
    // (ArtifactGroupPublisher::publishNew): afterwards, also after a crash and
    // AtomicArtifactWriter::recoverInterrupted(), either every report is at its
    // final name or none this call put there is. CancellationError when
    // `token` is cancelled before the group is complete.
    void publish(const CancellationToken& token = CancellationToken::none()) const;
};

} // namespace veltor

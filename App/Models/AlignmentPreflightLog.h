#pragma once

#include "Services/Analysis/SampleQC/HardwareDetector.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

namespace veltor {

// What the block of lines shown before an alignment starts is made of,
// gathered from the file system and the machine.
struct AlignmentPreflightFacts {
    QString bwa;
    QString samtools;
    QStringList missingIndexSuffixes; // in the order of BWAIndexFreshness::indexSuffixes()
    bool indexCurrent = false;        // consulted only when no index file is missing
    qint64 internalFreeGB = 0;
    bool tempPathInternal = true;
    HardwareInfo hardware;
};

// The lines, in order, starting with an empty one and ending with the rule.
QStringList alignmentPreflightLines(const AlignmentPreflightFacts& facts);

// The older resume from leftover sort chunks in the temp folder. Such files
// carry no record of the run, inputs, reference, tools or parameters that
// produced them, so none is ever offered or accepted.
namespace LegacyAlignmentRetryGate {

struct Group {
    QString prefix;
    QList<QUrl> files;
    std::uint64_t totalBytes = 0;
};

QList<Group> groups(const QUrl& folder);
bool accepts(const Group& group);
// What the resume entry logs when it refuses a group.
QString refusalLogLine();

} // namespace LegacyAlignmentRetryGate

} // namespace veltor

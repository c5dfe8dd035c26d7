#pragma once

#include <QString>

#include <optional>

namespace veltor {

// What the FASTQ trimming step shows of a fastp JSON report
// (WorkspaceModel::parseFastpJSON); the application state calls it
// AppState::FastpSummary.
struct FastpSummary {
    qint64 readsBefore = 0;
    qint64 readsAfter = 0;
    QString basesBeforeHuman; // "1.5 Mb"
    QString basesAfterHuman;
    QString passedPercent; // "97.34% passed"; empty without reads
    QString q20Before;     // "97.34%"; empty for a missing or invalid rate
    QString q20After;
    QString q30Before;
    QString q30After;
    QString duplicationRate;
    std::optional<QString> adapterLine; // "1,234 reads, 5.6 Mb getrimmt"
    qint64 passed = 0;
    qint64 lowQuality = 0;
    qint64 tooShort = 0;
    qint64 tooManyN = 0;

    bool operator==(const FastpSummary&) const = default;
};

} // namespace veltor

// The read counts of fastp's verbose output, the two callbacks the trimming
// run hands to the process runner, and the removal of a partial bwa index.
#include "App/Models/AlignmentModel.h"

#include "App/Models/LogModel.h"
#include "Services/Alignment/FastpProgress.h"
#include "Services/Core/Error.h"
#include "Services/Process/OwnedProcessGroup.h"
#include "Services/References/BWAIndexFreshness.h"

namespace veltor {

std::optional<qint64> AlignmentModel::fastpVerboseReadCount(const QString& line)
{
    return FastpProgress::verboseReadCount(line);
}

QString AlignmentModel::formatFastpReads(qint64 count)
{
    return FastpProgress::formatReads(count);
}

// On the main thread, for every count the line callback found. Counts may
// arrive late or out of order; only a larger one moves the display.
void AlignmentModel::takeFastpReadCount(qint64 count)
{
    if (count <= m_fastpLastReportedReads)
        return;
    setFastpLastReportedReads(count);
    const QString label =
        QStringLiteral("Qualitäts-Trimming · ") + formatFastpReads(count) + QStringLiteral(" verarbeitet");
    if (m_operation) {
        m_operation->advanceStep(2, label);
        m_operation->setCurrentTask(label);
    }
    log(QStringLiteral("  … fastp: ") + formatFastpReads(count) + QStringLiteral(" verarbeitet"));
}

// On the main thread once fastp has started: it becomes the operation's active
// process only while the cancellation epoch of its run is still current; a
// process that started after a cancel is stopped with its descendants at once.
void AlignmentModel::adoptFastpProcess(const std::shared_ptr<ChildProcess>& process, std::optional<quint64> epoch)
{
    if (!m_operation || !process)
        return;
    if (!epoch || *epoch == m_operation->processCancellationEpoch())
        m_operation->setActiveProcess(process);
    else
        OwnedProcessGroup::terminate(*process);
}

void AlignmentModel::discardPartialBWAIndex(const QString& reference)
{
    try {
        BWAIndexFreshness::discardIndex(reference);
    } catch (...) {
        log(QStringLiteral("⚠ Unvollständiger bwa-Index konnte nicht entfernt werden: ")
            + describeError(std::current_exception()));
    }
}

} // namespace veltor

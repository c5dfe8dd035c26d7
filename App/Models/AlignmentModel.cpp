#include "App/Models/AlignmentModel.h"

#include "Services/Runtime/InputRestorationStore.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFileInfo>

namespace veltor {

AlignmentModel::AlignmentModel(QObject* parent) : QObject(parent)
{
    // The execution's batches and time-estimate refreshes feed this model's
    // monitoring; tests and callers may replace either.
    m_batchTimeHandler = [this](double realSeconds, double cpuSeconds, std::optional<qint64> reads, bool alertSound) {
        processBatchTime(realSeconds, cpuSeconds, reads.value_or(0), alertSound);
    };
    m_etaUpdater = [this] { updateETA(); };
}

void AlignmentModel::setFastqSelectedReference(const std::optional<QString>& value)
{
    if (m_fastqSelectedReference == value)
        return;
    m_fastqSelectedReference = value;
    emit fastqSelectedReferenceChanged();
}

// Every assignment is recorded for restoration at the next launch, also an
// unchanged or absent one; observers hear only of a change.
void AlignmentModel::setFastqR1(const std::optional<QString>& value)
{
    if (m_fastqR1 != value) {
        m_fastqR1 = value;
        emit fastqFilesChanged();
    }
    InputRestorationStore::record(value, RestorableInputRole::fastqR1, VeltorRuntime::defaults());
}

void AlignmentModel::setFastqR2(const std::optional<QString>& value)
{
    if (m_fastqR2 != value) {
        m_fastqR2 = value;
        emit fastqFilesChanged();
    }
    InputRestorationStore::record(value, RestorableInputRole::fastqR2, VeltorRuntime::defaults());
}

} // namespace veltor

#include "moc_AlignmentModel.cpp"

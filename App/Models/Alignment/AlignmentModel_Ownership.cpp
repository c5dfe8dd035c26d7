// Whether an alignment attempt owns its own foreground operation, and the
// opening and closing of that operation.
#include "App/Models/AlignmentModel.h"

#include "App/Models/LogModel.h"

namespace veltor {

void AlignmentModel::beginStandaloneAlignmentOperation()
{
    if (m_operation)
        m_operation->setActiveOperation(AppSection::fastq, QString(), 8, QStringLiteral("Referenz indexieren"),
                                        {3, 8, 60, 5, 10, 5, 5, 4});
    if (m_log)
        m_log->startRunCapture();
}

void AlignmentModel::releaseStandaloneAlignmentOperation(std::optional<OperationModel::OperationOutcome> outcome,
                                                         bool taskCancelled)
{
    if (!m_operation)
        return;
    OperationModel& operation = *m_operation;
    operation.setCurrentTask(QString());
    const std::optional<ActiveOperation>& active = operation.activeOperation();
    if (active && active->section == AppSection::fastq) {
        // The user's cancel wins over whatever outcome the driver reports.
        if (operation.isCancelling() || taskCancelled)
            operation.finishOperation(QString(), OperationModel::OperationOutcome::cancelled);
        else if (!outcome)
            operation.finishOperation(QString());
        else
            operation.finishOperation(QString(), *outcome);
    }
    operation.clearCancelling();
}

} // namespace veltor

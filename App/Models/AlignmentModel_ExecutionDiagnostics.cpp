#include "App/Models/AlignmentModel.h"

#include "Services/Alignment/AlignmentPipelineDiagnostic.h"

namespace veltor {

void AlignmentModel::persistAlignmentPipelineDiagnostics(const QString& folder, const QStringList& stageNames)
{
    AlignmentPipelineDiagnostic::persist(folder, stageNames);
}

} // namespace veltor

#include "App/Models/PipelinePrecheckSource.h"

#include "App/Models/AlignmentModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"

namespace veltor {

PipelineResourceState pipelineResourceState(const WorkspaceModel* workspace, const ToolsModel* tools,
                                            const AlignmentModel* alignment)
{
    PipelineResourceState state;
    if (workspace) {
        state.referenceLibraryPath = workspace->referenceLibraryPath();
        state.alignment = workspace->bamFile();
        for (const RefVeltor& record : workspace->availableRefVeltors())
            state.assemblies.append({record.name, record.build, record.url, record.localFilename});
        state.liftoverDirection = workspace->liftoverDirection();
        state.liftoverInputVCF = workspace->liftoverInputVCF();
        state.chainFileHg38ToHg19 = workspace->chainFile(LiftoverDirection::hg38ToHg19);
        state.chainFileHg19ToHg38 = workspace->chainFile(LiftoverDirection::hg19ToHg38);
        state.hg19ReferenceFile = workspace->hg19ReferenceFile();
        state.hg38ReferenceFile = workspace->hg38ReferenceFile();
    }
    if (tools) {
        state.tools = tools->tools();
        state.customToolsPath = tools->customBioToolsDirectory();
    }
    if (alignment)
        state.hasFASTQ = alignment->fastqR1().has_value();
    return state;
}

} // namespace veltor

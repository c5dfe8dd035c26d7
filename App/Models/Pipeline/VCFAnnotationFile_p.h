#pragma once

#include "App/Models/Pipeline/CallingWorkingFolder_p.h"
#include "App/Models/PipelineModel.h"
#include "Services/Pipeline/VCFAnnotationArtifacts.h"

#include <QString>

#include <memory>

namespace veltor {

// One input VCF of the annotation step while its three sub-steps run. Its
// working folder lives exactly as long as the input's processing: every way
// out goes through finish(), which removes it first.
struct PipelineModel::VCFAnnotationFile {
    VCFFileInput input;
    VCFAnnotationArtifacts artifacts;
    CallingWorkingFolder folder;
    QString workingAnnotatedVCF;
    VCFFileDone done;

    QString inFolder(const QString& fileName) const { return folder.path() + u'/' + fileName; }

    void finish(VCFFileOutcome outcome)
    {
        folder.remove([](const QString&) {});
        if (VCFFileDone callback = std::exchange(done, {}))
            callback(outcome);
    }
};

} // namespace veltor

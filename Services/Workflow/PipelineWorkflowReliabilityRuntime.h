#pragma once

#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"
#include "Services/Pipeline/PipelineResumeContext.h"
#include "Services/Pipeline/PipelineResumeGate.h"
#include "Services/Pipeline/PipelineResumeIdentityCapture.h"
#include "Services/Pipeline/PipelineRunJournalStore.h"
#include "Services/Pipeline/PipelineRunOutputSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace veltor {

// Everything that makes one workflow run resumable and traceable, prepared
// before its first step and read by the step loop and the completion. The gate
// and the journal store are shared: every copy records into the same files.
struct PipelineWorkflowReliabilityRuntime {
    QUuid runID{};
    QString checkpointURL{};
    std::shared_ptr<PipelineResumeGate> resumeGate{};
    PipelineResumeContext resumeContext{};
    std::shared_ptr<PipelineRunJournalStore> journal{};
    QString journalURL{};
    PipelineRunOutputSnapshot outputBaseline{};
    // The journal, the checkpoint and the stable run manifest: never outputs.
    QStringList artifactExclusionURLs{};
    QList<ManifestToolVersion> manifestTools{};
    QList<ManifestReferenceVersion> manifestReferences{};
    std::optional<QString> initialBAMURL{};
    std::optional<QString> initialFASTQR1URL{};
    std::optional<QString> initialFASTQR2URL{};
    std::optional<PipelineDeferredInputHash> deferredInputHash{};
};

} // namespace veltor

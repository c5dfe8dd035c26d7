#include "Services/Pipeline/PipelineResumeInputPlan.h"

#include <QDir>
#include <QFileInfo>

namespace veltor {

PipelineResumeInputPlan::Outcome PipelineResumeInputPlan::make(const PipelineRunManifest& manifest,
                                                               const std::optional<QString>& currentOutputDirectory,
                                                               const FileExists& fileExists)
{
    const FileExists exists = fileExists ? fileExists : [](const QString& path) { return QFileInfo::exists(path); };

    PipelineResumeInputPlan plan;
    const auto recordedOutput = manifest.parameters.constFind(QStringLiteral("outputDirectory"));
    plan.outputDirectory =
        recordedOutput != manifest.parameters.cend() ? std::optional<QString>(*recordedOutput) : currentOutputDirectory;
    if (!manifest.sampleId.isEmpty())
        plan.sampleNameOverride = manifest.sampleId;

    QStringList unreachable;
    for (const ManifestArtifact& input : manifest.inputs) {
        std::optional<QString>* field = nullptr;
        if (input.id == QLatin1String("bam"))
            field = &plan.bam;
        else if (input.id == QLatin1String("fastqR1"))
            field = &plan.fastqR1;
        else if (input.id == QLatin1String("fastqR2"))
            field = &plan.fastqR2;
        if (!field)
            continue;
        if (!exists(input.path))
            unreachable.append(input.path);
        else
            *field = input.path;
    }
    if (!unreachable.isEmpty())
        return UnreachableInputs{unreachable};

    if (!plan.bam && plan.outputDirectory && !manifest.sampleId.isEmpty()) {
        const QString fallback = QDir(*plan.outputDirectory).filePath(manifest.sampleId + QStringLiteral(".bam"));
        if (exists(fallback))
            plan.bam = fallback;
    }
    return Apply{plan};
}

} // namespace veltor

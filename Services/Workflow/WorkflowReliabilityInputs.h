#pragma once

#include "Models/WorkflowPipelineStepDefinition.h"
#include "Services/Pipeline/ManifestReferenceVersion.h"
#include "Services/Pipeline/ManifestToolVersion.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace veltor {

// What a run's reliability state is built from, read from the application on
// its thread; building it (hashing, files) may then run anywhere.
struct WorkflowReliabilityInputs {
    QUuid presetID{};
    QString sample{};
    QString outputDirectory{};
    QString tempDirectory{};
    std::optional<QString> bam{};
    std::optional<QString> fastqR1{};
    std::optional<QString> fastqR2{};
    QList<WorkflowPipelineStepDefinition> enabledSteps{};
    QDateTime startedAt{};
    QMap<QString, QString> parameters{};
    QList<ManifestReferenceVersion> references{};
    QList<ManifestToolVersion> tools{};
};

} // namespace veltor

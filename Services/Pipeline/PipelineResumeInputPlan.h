#pragma once

#include "Services/Pipeline/PipelineRunManifest.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace veltor {

// What the workspace must be set to for resuming an interrupted run: its
// output folder, sample name and input files.
struct PipelineResumeInputPlan {
    std::optional<QString> outputDirectory{};
    std::optional<QString> sampleNameOverride{};
    std::optional<QString> bam{};
    std::optional<QString> fastqR1{};
    std::optional<QString> fastqR2{};

    bool operator==(const PipelineResumeInputPlan&) const = default;

    struct Apply;
    struct UnreachableInputs;
    using Outcome = std::variant<Apply, UnreachableInputs>;

    using FileExists = std::function<bool(const QString& path)>;

    // The plan from the manifest's "outputDirectory" parameter (else the
    // current folder), its sample identifier and its "bam", "fastqR1" and
    // "fastqR2" inputs; without a recorded BAM, "<sampleId>.bam" in the output
    // folder when it exists. Any recorded input that does not exist makes the
    // outcome UnreachableInputs. `fileExists` defaults to an existence check
    // that follows links and accepts folders. Never fails.
    static Outcome make(const PipelineRunManifest& manifest, const std::optional<QString>& currentOutputDirectory,
                        const FileExists& fileExists = {});
};

struct PipelineResumeInputPlan::Apply {
    PipelineResumeInputPlan plan{};
    bool operator==(const Apply&) const = default;
};

// The recorded inputs that no longer exist, in manifest order.
struct PipelineResumeInputPlan::UnreachableInputs {
    QStringList paths{};
    bool operator==(const UnreachableInputs&) const = default;
};

} // namespace veltor

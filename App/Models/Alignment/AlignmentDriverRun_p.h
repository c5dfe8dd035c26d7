#pragma once

// The state one alignment attempt's callbacks share (GUI thread only).

#include "App/Models/AlignmentModel.h"
#include "Services/Alignment/AlignmentExistingOutputPolicy.h"

#include <QDateTime>

namespace veltor::detail {

struct AlignmentDriverRun {
    std::optional<PipelineRunIdentity> identity;
    AlignmentRunPreferences prefs;
    std::optional<int> manualThreadOverride;
    bool standalone = true;
    std::optional<ToolPaths> toolPaths;
    QString aligner; // bwa or minimap2, handed on as "bwa"
    QString samtools;
    QString refFile;
    QString tempDir;
    AlignmentRunResources resources;
    AlignmentModel::AlignOutputPaths paths;
    QString runNamespace;
    QDateTime startTime;
    QString effectiveR1;
    std::optional<QString> effectiveR2;
    AlignmentExecutionResult result;
    AlignmentModel::AttemptDone done;
    bool ended = false;

    double secondsSinceStart() const { return double(startTime.msecsTo(QDateTime::currentDateTime())) / 1000.0; }
};

struct AlignmentResumeRun {
    QString samtools;
    QString cpu;
    QString outBAM;
    QString markdupReport;
    QString base;
    AlignmentExistingOutputPolicy::ExistingBAM existing = AlignmentExistingOutputPolicy::ExistingBAM::indexMissing;
    CancellationToken token;
    std::function<void()> done;
    bool ended = false;
};

} // namespace veltor::detail

#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Workflow/PipelineRunState.h"

#include <QString>

namespace veltor {

// The engine's fixed German texts: activity-log lines, step-status and journal
// messages, and the outcome words stored in the run history. They stay German
// whatever the interface language (see docs/ARCHITECTURE.md, "Localisation");
// every other text the user sees comes from the localisation tables.
namespace WorkflowTexts {

// ---- Banners and overview ----
QString startBanner();
QString endBanner();
QString workflowLine(const QString& presetName);
QString alignmentFileLine(const QString& path);
QString fastqR1Line(const QString& path);
QString fastqR2Line(const QString& path);
QString outputLine(const QString& path);
QString referenceLibraryLine(const QString& path);
QString stepCountLine(qsizetype count);
QString durationLine(const QString& duration);
// The German word for a step status in the summary.
QString statusWord(PipelineStepStatus status);

// ---- Refused definitions ----
QString dedicatedTabStep(PipelineStepType type);
QString implausibleWorkflow(PipelineStepType type, const QString& hint);

// ---- Step loop ----
QString dependencySkipped();
QString cancelledBeforeStep(const QString& position, PipelineStepType type);
QString takenFromCache(PipelineStepType type);
QString stepStarted(const QString& position, PipelineStepType type);
QString stepCancelled(PipelineStepType type);
QString stepFailed(PipelineStepType type, const QString& error);
QString failedStepPassedOver();
QString stepSkippedAfterCancel(const QString& position, PipelineStepType type);
QString stepCompleted(const QString& position, PipelineStepType type, const QString& duration);

// ---- Dispatch ----
QString stepNotAvailable(PipelineStepType type);
QString polygenicScoresNeedTheirTab();
QString reportStepNeedsItsTab();
QString noOutputFolderForMitochondria();
QString unknownStep();

// ---- Completion ----
QString manifestNotWritten(const QString& error);
QString manifestWritten(const QString& runBound, const QString& stable);
QString journalNotFinished(const QString& error);
QString outputCleaned(qsizetype removed);
QString outputNotCleaned(const QString& error);
// Run-history outcomes of a workflow that did not complete.
QString historyError(const QString& message);
QString historyCancelled();
QString historyFailed();

} // namespace WorkflowTexts
} // namespace veltor

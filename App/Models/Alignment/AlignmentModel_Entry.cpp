// The two ways into a FASTQ alignment, and the repetition of a failed attempt
// the user asked to repeat.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Settings/PreferencesState.h"

namespace veltor {

AlignmentRunPreferences AlignmentModel::currentAlignmentRunPreferences() const
{
    if (m_appModel)
        return alignmentRunPreferences(m_appModel->prefs());
    const PreferencesState fresh; // loads the stored preferences
    return alignmentRunPreferences(fresh);
}

void AlignmentModel::alignFASTQ(std::function<void()> finished)
{
    alignFASTQ(std::optional<PipelineRunIdentity>(), std::move(finished));
}

void AlignmentModel::alignFASTQ(const PipelineRunIdentity& identity, PipelineStepCompletion done)
{
    // The engine judges the step by its cancellation and the last error.
    alignFASTQ(std::optional<PipelineRunIdentity>(identity), [done = std::move(done)] {
        if (done)
            done(nullptr);
    });
}

void AlignmentModel::alignFASTQ(const std::optional<PipelineRunIdentity>& identity, std::function<void()> finished)
{
    // One snapshot and override for every attempt of this call: changes made
    // meanwhile apply from the next call on.
    const AlignmentRunPreferences prefs = currentAlignmentRunPreferences();
    const std::optional<int> manualOverride =
        m_alignThreadOverride >= 1 ? std::optional<int>(m_alignThreadOverride) : std::nullopt;
    runAlignmentAttempts(identity, prefs, manualOverride, 0, std::move(finished));
}

void AlignmentModel::runAlignmentAttempts(const std::optional<PipelineRunIdentity>& identity,
                                          const AlignmentRunPreferences& prefs, std::optional<int> manualThreadOverride,
                                          int attempt, std::function<void()> finished)
{
    QPointer<AlignmentModel> guard(this);
    alignFASTQOnce(
        identity, prefs, manualThreadOverride,
        [guard, identity, prefs, manualThreadOverride, attempt, finished](PipelineOutcome outcome) {
            if (!guard)
                return;
            if (outcome == PipelineOutcome::retry && attempt + 1 < maxAlignmentAttempts) {
                // A later turn of the event loop, so the ended attempt has unwound first.
                QMetaObject::invokeMethod(
                    guard.data(),
                    [guard, identity, prefs, manualThreadOverride, attempt, finished] {
                        if (guard)
                            guard->runAlignmentAttempts(identity, prefs, manualThreadOverride, attempt + 1, finished);
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (outcome == PipelineOutcome::retry)
                guard->log(QStringLiteral("⚠️ Maximale Anzahl Wiederholungen (3) erreicht. Pipeline abgebrochen."));
            if (finished)
                finished();
        });
}

} // namespace veltor

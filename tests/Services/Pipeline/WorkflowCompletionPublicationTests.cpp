#include "Services/Pipeline/WorkflowCompletionPublication.h"

#include "Platform/PosixError.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>

namespace veltor {
namespace {

using Reason = WorkflowTerminationReason;

// Records every callback in order; failures and cancellation are scripted.
struct Script {
    int failManifestWrites = 0; // the first n manifest writes fail
    int cancelAtCheck = 0;      // the n-th cancellation check (1-based) and later see a cancel
    bool amendFails = false;
    std::optional<Reason> journalResult; // what finishing the journal returns (default: what it got)
    QStringList calls;
    int checks = 0;
    int failures = 0;

    Reason run(Reason current, bool allStepsFinished)
    {
        int manifestWrites = 0;
        WorkflowCompletionPublication::Callbacks callbacks;
        callbacks.writeManifest = [&, this](Reason reason) {
            calls << QStringLiteral("manifest:") + QString(toRaw(reason));
            if (++manifestWrites <= failManifestWrites)
                throw PosixError(ENOSPC, QStringLiteral("manifest"));
        };
        callbacks.finishJournal = [this](Reason reason) {
            calls << QStringLiteral("journal:") + QString(toRaw(reason));
            return journalResult.value_or(reason);
        };
        callbacks.isCancellationRequested = [this] {
            ++checks;
            return cancelAtCheck > 0 && checks >= cancelAtCheck;
        };
        callbacks.amendJournal = [this](Reason reason) {
            calls << QStringLiteral("amend:") + QString(toRaw(reason));
            if (amendFails)
                throw PosixError(EIO, QStringLiteral("journal"));
        };
        callbacks.reportFailure = [this](std::exception_ptr) { ++failures; };
        return WorkflowCompletionPublication::finalize(current, allStepsFinished, callbacks);
    }
};

TEST(WorkflowCompletionPublication, OrderOfWritesAndFinalReason)
{
    struct Case {
        const char* name;
        Reason current;
        bool allStepsFinished;
        Script script;
        Reason expected;
        QStringList calls;
        int failures;
    };
    Script cancelEarly;
    cancelEarly.cancelAtCheck = 1;
    Script cancelLate;
    cancelLate.cancelAtCheck = 2;
    Script cancelLateAmendFails = cancelLate;
    cancelLateAmendFails.amendFails = true;
    Script manifestFails;
    manifestFails.failManifestWrites = 1;
    Script manifestFailsTwice;
    manifestFailsTwice.failManifestWrites = 2;
    Script journalFails;
    journalFails.journalResult = Reason::failed;
    const QString mc = QStringLiteral("manifest:completed"), mf = QStringLiteral("manifest:failed"),
                  mx = QStringLiteral("manifest:cancelled");
    const QString jc = QStringLiteral("journal:completed"), jf = QStringLiteral("journal:failed"),
                  jx = QStringLiteral("journal:cancelled");
    Case cases[] = {
        {"all done", Reason::running, true, {}, Reason::completed, {mc, jc}, 0},
        {"loop did not finish", Reason::running, false, cancelEarly, Reason::failed, {mf, jf}, 0},
        {"cancel before the journal", Reason::running, true, cancelEarly, Reason::cancelled, {mc, jx, mx}, 0},
        {"cancel after the journal",
         Reason::running,
         true,
         cancelLate,
         Reason::cancelled,
         {mc, jc, QStringLiteral("amend:cancelled"), mx},
         0},
        {"amendment fails",
         Reason::running,
         true,
         cancelLateAmendFails,
         Reason::cancelled,
         {mc, jc, QStringLiteral("amend:cancelled"), mx},
         1},
        {"manifest fails", Reason::running, true, manifestFails, Reason::failed, {mc, jf, mf}, 1},
        {"cancelled run, manifest fails", Reason::cancelled, true, manifestFails, Reason::cancelled, {mx, jx, mx}, 1},
        {"both manifest writes fail", Reason::completed, true, manifestFailsTwice, Reason::failed, {mc, jf, mf}, 2},
        {"failed run", Reason::failed, true, cancelEarly, Reason::failed, {mf, jf}, 0},
        {"journal finishing fails", Reason::running, true, journalFails, Reason::failed, {mc, jc, mf}, 0},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.script.run(c.current, c.allStepsFinished), c.expected) << c.name;
        EXPECT_EQ(c.script.calls, c.calls) << c.name << ": " << c.script.calls.join(u' ').toStdString();
        EXPECT_EQ(c.script.failures, c.failures) << c.name;
    }
    // Only a completed run asks whether it was cancelled.
    EXPECT_EQ(cases[1].script.checks, 0);
    EXPECT_EQ(cases[8].script.checks, 0);
}

} // namespace
} // namespace veltor

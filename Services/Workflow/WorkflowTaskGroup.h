#pragma once

#include "Services/Core/Async.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <utility>

namespace veltor {

// The background work of one owner (the workflow engine and the steps it
// runs): each piece gets its own token linked to the caller's, so it stops
// with the run; the destructor cancels every piece that is still running and
// waits for it, and no completion is called afterwards. Lives on one thread
// (the owner's); completions run there.
class WorkflowTaskGroup {
public:
    WorkflowTaskGroup() = default;
    ~WorkflowTaskGroup() { cancelAndWait(); }
    WorkflowTaskGroup(const WorkflowTaskGroup&) = delete;
    WorkflowTaskGroup& operator=(const WorkflowTaskGroup&) = delete;

    // Runs `work(token)` on the global pool and `done(Outcome)` on this
    // group's thread, unless the group is gone by then.
    template <class Work, class Done> void start(const CancellationToken& token, Work work, Done done)
    {
        prune();
        const CancellationToken linked = CancellationToken::linkedTo(token);
        m_pieces.append({linked, runInBackground(&m_receiver, linked, std::move(work), std::move(done))});
    }

    // Cancels every running piece and waits for all of them.
    void cancelAndWait()
    {
        for (const Piece& piece : std::as_const(m_pieces))
            piece.token.cancel();
        for (Piece& piece : m_pieces)
            piece.finished.waitForFinished();
        m_pieces.clear();
    }

    // The object completions are delivered to (for queued calls of the owner).
    QObject* receiver() { return &m_receiver; }

private:
    struct Piece {
        CancellationToken token;
        QFuture<void> finished;
    };
    void prune()
    {
        m_pieces.removeIf([](const Piece& piece) { return piece.finished.isFinished(); });
    }

    // Declared before the pieces: destroyed after them, once every worker has
    // returned, which also drops any completion still queued to it.
    QObject m_receiver;
    QList<Piece> m_pieces;
};

} // namespace veltor

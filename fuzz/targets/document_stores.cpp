// The stand-alone document stores: the batch run queue and the workspace store.
// The first byte chooses the decoder (as a digit: '0' ... '3'); the rest is the
// document's bytes. What decodes must encode and decode to itself, and a store
// reopened on its own file must hold what it held.
#include "fuzz/FuzzTarget.h"

#include "Services/Batch/BatchRunQueue.h"
#include "Services/Core/Error.h"
#include "Services/Workspace/VeltorWorkspaceStore.h"

#include <cstdlib>

using namespace veltor;

namespace {

void decodeDocument(unsigned choice, QByteArrayView bytes)
{
    const QByteArray content = bytes.toByteArray();
    switch (choice) {
    case 0: {
        const BatchQueueSnapshot snapshot = BatchQueueSnapshot::decode(content);
        if (BatchQueueSnapshot::decode(snapshot.encode()) != snapshot)
            std::abort();
        break;
    }
    case 1: {
        const QString path = fuzz::writeScratch(QStringLiteral("batch-queue.json"), bytes);
        BatchRunQueue queue(path);
        for (const BatchRunItem& item : queue.snapshot().items)
            if (item.state == BatchRunState::running)
                std::abort(); // nothing runs right after loading
        if (const auto next = queue.nextRunnable()) {
            if (next->state != BatchRunState::running || next->attempts < 1)
                std::abort();
            queue.finish(next->id, false);
            queue.retry(next->id);
        }
        if (BatchRunQueue(path).snapshot() != queue.snapshot())
            std::abort();
        break;
    }
    case 2: {
        const VeltorWorkspaceSnapshot snapshot = VeltorWorkspaceSnapshot::decode(content);
        if (VeltorWorkspaceSnapshot::decode(snapshot.encode()) != snapshot)
            std::abort();
        const VeltorWorkspaceSnapshot sorted = snapshot.sorted();
        if (sorted.sorted() != sorted)
            std::abort();
        break;
    }
    case 3: {
        const QString path = fuzz::writeScratch(QStringLiteral("workspace.json"), bytes);
        VeltorWorkspaceStore store(path);
        const VeltorWorkspaceSnapshot loaded = store.snapshot();
        if (loaded.sorted() != loaded)
            std::abort();
        for (const VeltorProjectRecord& project : loaded.projects)
            store.upsert(project); // unchanged: nothing to refuse
        if (!loaded.samples.isEmpty())
            store.link(QStringLiteral("fuzz-run"), {}, loaded.samples.first().id);
        if (VeltorWorkspaceStore(path).snapshot() != store.snapshot())
            std::abort();
        break;
    }
    }
}

} // namespace

VELTOR_FUZZ_TARGET(document_stores)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    try {
        decodeDocument(data[0] % 4, bytes);
    } catch (const Error& error) {
        (void)error.errorDescription();
    }
    return 0;
}

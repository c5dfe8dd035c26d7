#include "Services/Batch/BatchRunQueue.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QSet>

#include <cerrno>
#include <limits>

namespace veltor {
namespace {

BatchQueueSnapshot load(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, BatchRunQueue::maximumDocumentBytes);
    if (content.error == ENOENT)
        return {};
    if (content.error != 0)
        throw BatchQueueError(BatchQueueError::Code::unreadableDocument, path,
                              PosixError(content.error, path).errorDescription());
    try {
        return BatchQueueSnapshot::decode(content.bytes);
    } catch (const JsonDecodeError& error) {
        throw BatchQueueError(BatchQueueError::Code::unreadableDocument, path, error.errorDescription());
    }
}

} // namespace

BatchRunQueue::BatchRunQueue(QString storePath) : m_storePath(std::move(storePath))
{
    m_document = load(m_storePath);
    for (BatchRunItem& item : m_document.items)
        if (item.state == BatchRunState::running)
            item.state = BatchRunState::queued;
}

BatchQueueSnapshot BatchRunQueue::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_document;
}

void BatchRunQueue::commit(BatchQueueSnapshot document)
{
    try {
        VeltorRuntime::writeAtomically(document.encode(), m_storePath);
    } catch (const Error& error) {
        throw BatchQueueError(BatchQueueError::Code::unwritableDocument, m_storePath, error.errorDescription());
    }
    m_document = std::move(document);
}

qsizetype BatchRunQueue::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_document.items.size(); ++i)
        if (m_document.items.at(i).id == id)
            return i;
    throw BatchQueueError(BatchQueueError::Code::unknownEntry, json::uuidText(id));
}

void BatchRunQueue::enqueue(const QList<BatchRunItem>& items)
{
    std::lock_guard lock(m_lock);
    QSet<QUuid> ids;
    for (const BatchRunItem& item : m_document.items)
        ids.insert(item.id);
    BatchQueueSnapshot next = m_document;
    for (BatchRunItem item : items) {
        if (ids.contains(item.id))
            throw BatchQueueError(BatchQueueError::Code::duplicateEntry, json::uuidText(item.id));
        ids.insert(item.id);
        item.state = BatchRunState::queued;
        item.attempts = 0;
        next.items.append(std::move(item));
    }
    if (!items.isEmpty())
        commit(std::move(next));
}

void BatchRunQueue::pauseAfterCurrent()
{
    std::lock_guard lock(m_lock);
    if (m_document.isPaused)
        return;
    BatchQueueSnapshot next = m_document;
    next.isPaused = true;
    commit(std::move(next));
}

void BatchRunQueue::resume()
{
    std::lock_guard lock(m_lock);
    if (!m_document.isPaused)
        return;
    BatchQueueSnapshot next = m_document;
    next.isPaused = false;
    commit(std::move(next));
}

std::optional<BatchRunItem> BatchRunQueue::nextRunnable()
{
    std::lock_guard lock(m_lock);
    if (m_document.isPaused)
        return std::nullopt;
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < m_document.items.size(); ++i) {
        const BatchRunState state = m_document.items.at(i).state;
        if (state == BatchRunState::running)
            return std::nullopt;
        if (state == BatchRunState::queued && chosen < 0)
            chosen = i;
    }
    if (chosen < 0)
        return std::nullopt;
    BatchQueueSnapshot next = m_document;
    BatchRunItem& item = next.items[chosen];
    item.state = BatchRunState::running;
    // A document edited by hand could hold the largest count; it stays there.
    if (item.attempts < std::numeric_limits<qint64>::max())
        ++item.attempts;
    const BatchRunItem handedOut = item;
    commit(std::move(next));
    return handedOut;
}

void BatchRunQueue::finish(const QUuid& id, bool succeeded)
{
    std::lock_guard lock(m_lock);
    const qsizetype index = indexOf(id);
    const BatchRunState state = m_document.items.at(index).state;
    if (state == BatchRunState::cancelled)
        return;
    if (state != BatchRunState::running)
        throw BatchQueueError(BatchQueueError::Code::invalidState, json::uuidText(id), toRaw(state));
    BatchQueueSnapshot next = m_document;
    next.items[index].state = succeeded ? BatchRunState::succeeded : BatchRunState::failed;
    commit(std::move(next));
}

void BatchRunQueue::retry(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    const qsizetype index = indexOf(id);
    const BatchRunState state = m_document.items.at(index).state;
    if (state == BatchRunState::queued)
        return;
    if (state == BatchRunState::running)
        throw BatchQueueError(BatchQueueError::Code::invalidState, json::uuidText(id), toRaw(state));
    BatchQueueSnapshot next = m_document;
    next.items[index].state = BatchRunState::queued;
    commit(std::move(next));
}

void BatchRunQueue::cancel(const QUuid& id)
{
    std::lock_guard lock(m_lock);
    const qsizetype index = indexOf(id);
    const BatchRunState state = m_document.items.at(index).state;
    if (state == BatchRunState::cancelled)
        return;
    if (state != BatchRunState::queued && state != BatchRunState::running)
        throw BatchQueueError(BatchQueueError::Code::invalidState, json::uuidText(id), toRaw(state));
    BatchQueueSnapshot next = m_document;
    next.items[index].state = BatchRunState::cancelled;
    commit(std::move(next));
}

} // namespace veltor

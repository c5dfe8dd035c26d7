#include "Services/Workspace/VeltorWorkspaceStore.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Workspace/WorkspaceJson_p.h"

#include <algorithm>
#include <cerrno>

namespace veltor {
namespace {

using Code = VeltorWorkspaceStoreError::Code;

VeltorWorkspaceSnapshot load(const QString& path)
{
    const FileQueries::FileContent content =
        FileQueries::readWholeFile(path, VeltorWorkspaceStore::maximumDocumentBytes);
    if (content.error == ENOENT)
        return {};
    if (content.error != 0)
        throw VeltorWorkspaceStoreError(Code::unreadableDocument, path,
                                        PosixError(content.error, path).errorDescription());
    try {
        return VeltorWorkspaceSnapshot::decode(content.bytes).sorted();
    } catch (const JsonDecodeError& error) {
        throw VeltorWorkspaceStoreError(Code::unreadableDocument, path, error.errorDescription());
    }
}

// The date as the document keeps it; throws invalidField when it has no text.
QDateTime storableDate(const QDateTime& date, const QUuid& owner)
{
    if (!workspace_json::dateText(date))
        throw VeltorWorkspaceStoreError(Code::invalidField, json::uuidText(owner), QStringLiteral("createdAt"));
    return workspace_json::normalisedDate(date);
}

} // namespace

VeltorWorkspaceStore::VeltorWorkspaceStore(QString path) : m_path(std::move(path))
{
    m_document = load(m_path);
}

VeltorWorkspaceSnapshot VeltorWorkspaceStore::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_document;
}

void VeltorWorkspaceStore::commit(const VeltorWorkspaceSnapshot& document)
{
    VeltorWorkspaceSnapshot sorted = document.sorted();
    try {
        VeltorRuntime::writeAtomically(sorted.encode(), m_path);
    } catch (const Error& error) {
        throw VeltorWorkspaceStoreError(Code::unwritableDocument, m_path, error.errorDescription());
    }
    m_document = std::move(sorted);
}

void VeltorWorkspaceStore::upsert(const VeltorProjectRecord& project)
{
    VeltorProjectRecord record = project;
    record.createdAt = storableDate(project.createdAt, project.id);
    if (record.notes && record.notes->isEmpty())
        record.notes.reset();

    std::lock_guard lock(m_lock);
    VeltorWorkspaceSnapshot next = m_document;
    const auto stored = std::find_if(next.projects.begin(), next.projects.end(),
                                     [&](const VeltorProjectRecord& p) { return p.id == record.id; });
    if (stored == next.projects.end()) {
        next.projects.append(record);
    } else {
        if (stored->createdAt != record.createdAt)
            throw VeltorWorkspaceStoreError(Code::fixedField, json::uuidText(record.id), QStringLiteral("createdAt"));
        if (*stored == record)
            return;
        *stored = record;
    }
    commit(next);
}

void VeltorWorkspaceStore::upsert(const VeltorSampleRecord& sample)
{
    VeltorSampleRecord record = sample;
    record.createdAt = storableDate(sample.createdAt, sample.id);

    std::lock_guard lock(m_lock);
    VeltorWorkspaceSnapshot next = m_document;
    const bool projectStored = std::any_of(next.projects.cbegin(), next.projects.cend(),
                                           [&](const VeltorProjectRecord& p) { return p.id == record.projectID; });
    if (!projectStored)
        throw VeltorWorkspaceStoreError(Code::unknownProject, json::uuidText(record.projectID));
    // One record per sample identifier within a project: links point at records
    // by id, so a second record would split the sample's runs.
    const bool identifierTaken =
        std::any_of(next.samples.cbegin(), next.samples.cend(), [&](const VeltorSampleRecord& s) {
            return s.id != record.id && s.projectID == record.projectID && s.sampleID == record.sampleID;
        });
    if (identifierTaken)
        throw VeltorWorkspaceStoreError(Code::duplicateSample, record.sampleID);

    const auto stored = std::find_if(next.samples.begin(), next.samples.end(),
                                     [&](const VeltorSampleRecord& s) { return s.id == record.id; });
    if (stored == next.samples.end()) {
        next.samples.append(record);
    } else {
        if (stored->projectID != record.projectID)
            throw VeltorWorkspaceStoreError(Code::fixedField, json::uuidText(record.id), QStringLiteral("projectID"));
        if (stored->createdAt != record.createdAt)
            throw VeltorWorkspaceStoreError(Code::fixedField, json::uuidText(record.id), QStringLiteral("createdAt"));
        if (*stored == record)
            return;
        *stored = record;
    }
    commit(next);
}

void VeltorWorkspaceStore::link(const QString& runID, const QList<QUuid>& artifactIDs, const QUuid& sampleRecordID)
{
    std::lock_guard lock(m_lock);
    const bool sampleStored = std::any_of(m_document.samples.cbegin(), m_document.samples.cend(),
                                          [&](const VeltorSampleRecord& s) { return s.id == sampleRecordID; });
    if (!sampleStored)
        throw VeltorWorkspaceStoreError(Code::unknownSample, json::uuidText(sampleRecordID));

    VeltorWorkspaceSnapshot next = m_document;
    const auto stored = std::find_if(next.links.begin(), next.links.end(), [&](const VeltorSampleRunLink& l) {
        return l.sampleRecordID == sampleRecordID && l.runID == runID;
    });
    if (stored == next.links.end()) {
        next.links.append({sampleRecordID, runID, artifactIDs});
    } else {
        if (stored->artifactIDs == artifactIDs)
            return;
        stored->artifactIDs = artifactIDs;
    }
    commit(next);
}

} // namespace veltor

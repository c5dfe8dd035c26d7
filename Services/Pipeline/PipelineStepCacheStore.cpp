#include "Services/Pipeline/PipelineStepCacheStore.h"

#include "Platform/FileQueries.h"

#include "Platform/PosixError.h"
#include "Services/Pipeline/VeltorPipelineError.h"
#include "Services/Runtime/LossyJSONStorage.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace veltor {

namespace {
using namespace PipelineStepCacheDecisionCases;
} // namespace

PipelineStepCacheStore::PipelineStepCacheStore(std::optional<QString> storePath, ArtifactValidator validator)
    : m_storePath(std::move(storePath)), m_validator(std::move(validator))
{
    if (!m_storePath)
        return;
    const FileQueries::FileContent content = FileQueries::readWholeFile(*m_storePath, maximumFileBytes);
    if (content.error == EFBIG) {
        // Set aside by renaming: the next write would replace it, and copying
        // costs as much as it is large.
        LossyJSONStorage::moveCorruptFileAside(*m_storePath, QDateTime::currentDateTimeUtc());
        return;
    }
    if (content.error != 0)
        return;
    LossyJSONStorage::DictionaryResult<PipelineStepCacheRecord> decoded =
        LossyJSONStorage::decodeDictionary<PipelineStepCacheRecord>(content.bytes);
    if (!decoded.complete)
        LossyJSONStorage::preserveCorruptFile(*m_storePath, QDateTime::currentDateTimeUtc());
    m_records = std::move(decoded.values);
}

std::optional<PipelineStepCacheRecord> PipelineStepCacheStore::record(const QString& stepID) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_records.constFind(stepID);
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

PipelineStepCacheDecision PipelineStepCacheStore::decision(const PipelineCachedStep& step,
                                                           const CancellationToken& token) const
{
    // Judged on a copy: a completion may replace the record while we hash.
    const std::optional<PipelineStepCacheRecord> stored = record(step.id);
    if (!stored)
        return Miss{};
    if (stored->fingerprint != step.fingerprint)
        return Stale{QStringLiteral("Fingerprint changed")};
    if (stored->outputPaths != step.outputPaths())
        return Stale{QStringLiteral("Output set changed")};
    if (!stored->outputFingerprints || stored->outputFingerprints->size() != step.outputs.size())
        return Stale{QStringLiteral("Output provenance missing")};

    for (qsizetype i = 0; i < step.outputs.size(); ++i) {
        const std::optional<PipelineFileFingerprint> now =
            PipelineFileFingerprint::capture(step.outputs[i].path, token);
        if (!now || *now != stored->outputFingerprints->at(i))
            return Stale{QStringLiteral("Output provenance changed")};
    }

    std::lock_guard lock(m_mutex);
    for (const PipelineArtifact& output : step.outputs) {
        const PipelineArtifactValidationResult result = m_validator.validate(output, step.requiresIndexes);
        if (!result.isValid())
            return Stale{result.message()};
    }
    return Hit{step.outputs};
}

void PipelineStepCacheStore::markCompleted(const PipelineCachedStep& step, const QDateTime& completedAt)
{
    QList<PipelineFileFingerprint> outputs;
    outputs.reserve(step.outputs.size());
    for (const PipelineArtifact& output : step.outputs) {
        std::optional<PipelineFileFingerprint> captured = PipelineFileFingerprint::capture(output.path);
        if (!captured)
            throw VeltorPipelineError(
                VeltorPipelineError::InvalidArtifact{step.id, VeltorPipelineError::provenanceFailureReason()});
        outputs.append(std::move(*captured));
    }

    PipelineStepCacheRecord record{step.id, step.fingerprint, step.outputPaths(), completedAt, outputs};
    std::lock_guard lock(m_mutex);
    m_records.insert(step.id, std::move(record));
    persistLocked();
}

void PipelineStepCacheStore::persistLocked() const
{
    if (!m_storePath)
        return;
    const QString folder = QFileInfo(*m_storePath).absolutePath();
    VeltorRuntime::requireContained(folder);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        throw PosixError(error.value(), folder);

    QJsonObject members;
    for (auto entry = m_records.begin(); entry != m_records.end(); ++entry)
        members.insert(entry.key(), entry.value().toJson());
    VeltorRuntime::writeAtomically(QJsonDocument(members).toJson(QJsonDocument::Indented), *m_storePath);
}

} // namespace veltor

#include "Services/Pipeline/InterruptedRunDiscovery.h"

#include "Platform/FileQueries.h"

#include "Models/PipelineStepType.h"
#include "Services/Pipeline/PipelineFileFingerprint.h"
#include "Services/Pipeline/PipelineRunManifestWriter.h"
#include "Services/Pipeline/PipelineStepCacheStore.h"
#include "Services/Pipeline/PipelineWorkflowStateDirectory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace veltor {

namespace {

std::optional<QByteArray> readFile(const QString& path, qint64 maximumBytes)
{
    FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumBytes);
    if (content.error != 0)
        return std::nullopt;
    return std::move(content.bytes);
}

} // namespace

std::optional<QMap<QString, PipelineStepCacheRecord>> readCheckpointStrictly(const QString& path)
{
    const std::optional<QByteArray> content = readFile(path, PipelineStepCacheStore::maximumFileBytes);
    if (!content)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject members = document.object();
    QMap<QString, PipelineStepCacheRecord> records;
    try {
        for (auto member = members.begin(); member != members.end(); ++member) {
            if (!member.value().isObject())
                return std::nullopt;
            records.insert(member.key(), PipelineStepCacheRecord::fromJson(member.value().toObject()));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return records;
}

std::optional<InterruptedRunInfo> ResumeScanner::scan(const QString& checkpointDirectory,
                                                      const QString& manifestDirectory)
{
    const QDir folder(checkpointDirectory);
    if (!folder.exists())
        return std::nullopt;
    const QString suffix = QLatin1String(PipelineWorkflowStateDirectory::checkpointSuffix);
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);

    std::optional<InterruptedRunInfo> best;
    for (const QString& name : names) {
        if (!name.endsWith(suffix))
            continue;
        const QString checkpointPath = folder.filePath(name);
        const auto records = readCheckpointStrictly(checkpointPath);
        if (!records || records->isEmpty())
            continue;

        QString sampleId = name;
        sampleId.remove(suffix);
        const std::optional<QByteArray> manifestContent =
            readFile(QDir(manifestDirectory).filePath(PipelineRunManifest::fileName(sampleId)),
                     PipelineRunManifestWriter::maximumManifestBytes);
        if (!manifestContent)
            continue;
        PipelineRunManifest manifest;
        try {
            manifest = PipelineRunManifest::decode(*manifestContent);
        } catch (const std::exception&) {
            continue;
        }
        if (manifest.status == PipelineRunStatus::succeeded)
            continue;

        QStringList steps;
        const auto enabled = manifest.parameters.constFind(QStringLiteral("enabledSteps"));
        if (enabled != manifest.parameters.cend())
            for (const QString& piece : enabled->split(QLatin1Char(',')))
                if (fromRaw<PipelineStepType>(piece))
                    steps.append(piece);
        qint64 completed = 0;
        for (auto record = records->begin(); record != records->end(); ++record)
            if (steps.contains(record.key()))
                ++completed;
        if (steps.isEmpty() || completed == 0 || completed >= steps.size())
            continue;

        if (!best || manifest.startedAt > best->manifest->startedAt)
            best = InterruptedRunInfo{manifest, checkpointPath, sampleId, completed, qint64(steps.size())};
    }
    return best;
}

std::optional<InterruptedRunInfo> InterruptedRunDiscovery::find(const QString& outputDirectory,
                                                                const QString& tempDirectory,
                                                                const QSet<QString>& dismissedKeys)
{
    const QString stateDirectory = PipelineWorkflowStateDirectory::url(tempDirectory, outputDirectory);
    std::optional<InterruptedRunInfo> found = ResumeScanner::scan(stateDirectory, outputDirectory);
    if (!found || dismissedKeys.contains(dismissalKey(*found)))
        return std::nullopt;
    return found;
}

QString InterruptedRunDiscovery::dismissalKey(const InterruptedRunInfo& info)
{
    return PipelineFileFingerprint::standardizedPath(info.checkpointPath) + QLatin1Char('|')
        + (info.manifest ? info.manifest->runId : QString());
}

} // namespace veltor

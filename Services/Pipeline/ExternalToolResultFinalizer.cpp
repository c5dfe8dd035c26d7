#include "Services/Pipeline/ExternalToolResultFinalizer.h"

#include "Platform/FileSystemCalls.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Core/Localization.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include <sys/stat.h>

namespace veltor {
namespace {

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QJsonObject ExternalToolResultFinalizer::FinalizationError::NoCandidateFound::toJson() const
{
    return {{QStringLiteral("candidates"), QJsonArray::fromStringList(candidates)}};
}

ExternalToolResultFinalizer::FinalizationError::NoCandidateFound
ExternalToolResultFinalizer::FinalizationError::NoCandidateFound::fromJson(const QJsonObject& object)
{
    QStringList candidates;
    for (const QJsonValue& value : json::array(object, QStringLiteral("candidates"))) {
        if (!value.isString())
            throw JsonDecodeError(QStringLiteral("candidates"), QStringLiteral("expected texts"));
        candidates.append(value.toString());
    }
    return {candidates};
}

QJsonObject ExternalToolResultFinalizer::FinalizationError::EmptyResult::toJson() const
{
    return {{QStringLiteral("path"), path}};
}

ExternalToolResultFinalizer::FinalizationError::EmptyResult
ExternalToolResultFinalizer::FinalizationError::EmptyResult::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("path"))};
}

QString ExternalToolResultFinalizer::FinalizationError::errorDescription() const
{
    if (const auto* missing = std::get_if<NoCandidateFound>(&m_value))
        return l10n(QStringLiteral("pipelineArtifacts.result.noCandidateFound"),
                    missing->candidates.join(QStringLiteral(" | ")));
    return l10n(QStringLiteral("pipelineArtifacts.result.empty"), std::get<EmptyResult>(m_value).path);
}

ExternalToolFinalizationResult ExternalToolResultFinalizer::copyFirstExistingNonEmptyResult(
    const QStringList& candidates, const QString& destination, PipelineArtifactKind kind,
    const std::optional<ArtifactReuse::Kind>& provenanceKind, const std::optional<QString>& sourcePath,
    const std::optional<QString>& sampleName, const ProvenanceWriter& provenanceWriter)
{
    // A tool that wrote straight to the final name must not be "copied" onto
    // itself: that candidate is passed over.
    const QString target = standardized(destination);
    QString source;
    for (const QString& candidate : candidates) {
        if (standardized(candidate) == target)
            continue;
        if (QFileInfo::exists(candidate)) { // follows links: a dangling one does not count
            source = candidate;
            break;
        }
    }
    if (source.isEmpty())
        throw FinalizationError(FinalizationError::NoCandidateFound{candidates});

    // The size of what would be copied, so a link to an empty file is empty too.
    struct stat info {};
    if (::stat(FileSystemCalls::encodePath(source).constData(), &info) != 0 || info.st_size <= 0)
        throw FinalizationError(FinalizationError::EmptyResult{source});

    // The writer copies beside the destination and renames over it in one
    // step; the tool's own file stays where it was.
    AtomicArtifactWriter::publishCopy(source, target);

    std::optional<QString> warning;
    if (provenanceKind && sourcePath && sampleName) {
        try {
            if (provenanceWriter)
                provenanceWriter(destination, *provenanceKind, *sourcePath, *sampleName);
            else
                ArtifactReuse::ArtifactProvenance::write(QUrl::fromLocalFile(destination), *provenanceKind,
                                                         QUrl::fromLocalFile(*sourcePath), *sampleName,
                                                         QDateTime::currentDateTimeUtc());
        } catch (const std::exception& error) {
            warning = describeError(error);
        }
    }
    return {source, destination, PipelineArtifact{kind, destination}, warning};
}

} // namespace veltor

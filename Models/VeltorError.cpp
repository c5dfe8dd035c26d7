#include "Models/VeltorError.h"

#include "Services/Core/Localization.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace veltor {
namespace {

// The first `count` user-perceived characters (grapheme clusters) of `text`, so
// a cut never splits a surrogate pair or a base character from its marks.
QString graphemePrefix(const QString& text, qsizetype count)
{
    // A text of at most `count` UTF-16 units cannot hold more clusters than that.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QString key(std::string_view caseName)
{
    return QStringLiteral("veltorError.") + QLatin1StringView(caseName.data(), qsizetype(caseName.size()));
}

template <class> inline constexpr bool isTextCase = false;
template <detail::CaseName Name> inline constexpr bool isTextCase<VeltorError::TextCase<Name>> = true;

} // namespace

QJsonObject VeltorError::ProcessFailed::toJson() const
{
    return {{QStringLiteral("command"), command},
            {QStringLiteral("exitCode"), exitCode},
            {QStringLiteral("stderrTail"), stderrTail}};
}

VeltorError::ProcessFailed VeltorError::ProcessFailed::fromJson(const QJsonObject& object)
{
    const qint64 code = json::integer(object, QStringLiteral("exitCode"));
    if (code < std::numeric_limits<qint32>::min() || code > std::numeric_limits<qint32>::max())
        throw JsonDecodeError(QStringLiteral("exitCode"), QStringLiteral("out of the 32-bit range"));
    return {json::string(object, QStringLiteral("command")), qint32(code),
            json::string(object, QStringLiteral("stderrTail"))};
}

QJsonObject VeltorError::ArtifactMissing::toJson() const
{
    return {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
}

VeltorError::ArtifactMissing VeltorError::ArtifactMissing::fromJson(const QJsonObject& object)
{
    const QString text = json::string(object, QStringLiteral("url"));
    QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && !url.isValid())
        throw JsonDecodeError(QStringLiteral("url"), QStringLiteral("not a valid URL"));
    return {url};
}

QJsonObject VeltorError::ToolExecutionFailed::toJson() const
{
    return {
        {QStringLiteral("name"), name}, {QStringLiteral("exitCode"), exitCode}, {QStringLiteral("stderr"), stderrText}};
}

VeltorError::ToolExecutionFailed VeltorError::ToolExecutionFailed::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("name")), json::integer(object, QStringLiteral("exitCode")),
            json::string(object, QStringLiteral("stderr"))};
}

QJsonObject VeltorError::ToolTimeout::toJson() const
{
    return {{QStringLiteral("name"), name}};
}

VeltorError::ToolTimeout VeltorError::ToolTimeout::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("name"))};
}

QJsonObject VeltorError::ReferenceBuildMismatch::toJson() const
{
    return {{QStringLiteral("expected"), expected}, {QStringLiteral("found"), found}};
}

VeltorError::ReferenceBuildMismatch VeltorError::ReferenceBuildMismatch::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("expected")), json::string(object, QStringLiteral("found"))};
}

QJsonObject VeltorError::IoTimeout::toJson() const
{
    return {{QStringLiteral("device"), device}, {QStringLiteral("operation"), operation}};
}

VeltorError::IoTimeout VeltorError::IoTimeout::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("device")), json::string(object, QStringLiteral("operation"))};
}

QJsonObject VeltorError::InsufficientDiskSpace::toJson() const
{
    return {{QStringLiteral("required"), required},
            {QStringLiteral("available"), available},
            {QStringLiteral("location"), location}};
}

VeltorError::InsufficientDiskSpace VeltorError::InsufficientDiskSpace::fromJson(const QJsonObject& object)
{
    return {json::integer(object, QStringLiteral("required")), json::integer(object, QStringLiteral("available")),
            json::string(object, QStringLiteral("location"))};
}

QJsonObject VeltorError::PipelineCrashed::toJson() const
{
    return {{QStringLiteral("exitCode"), exitCode}, {QStringLiteral("phase"), phase}};
}

VeltorError::PipelineCrashed VeltorError::PipelineCrashed::fromJson(const QJsonObject& object)
{
    return {json::integer(object, QStringLiteral("exitCode")), json::string(object, QStringLiteral("phase"))};
}

QJsonObject VeltorError::PipelineOOM::toJson() const
{
    return {{QStringLiteral("phase"), phase}};
}

VeltorError::PipelineOOM VeltorError::PipelineOOM::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("phase"))};
}

QJsonObject VeltorError::PipelineCancelled::toJson() const
{
    return {{QStringLiteral("phase"), phase}};
}

VeltorError::PipelineCancelled VeltorError::PipelineCancelled::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("phase"))};
}

QJsonObject VeltorError::PanelDownloadFailed::toJson() const
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("statusCode"), statusCode}};
}

VeltorError::PanelDownloadFailed VeltorError::PanelDownloadFailed::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("url")), json::integer(object, QStringLiteral("statusCode"))};
}

QJsonObject VeltorError::SnpNotFound::toJson() const
{
    return {{QStringLiteral("rsID"), rsID}};
}

VeltorError::SnpNotFound VeltorError::SnpNotFound::fromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("rsID"))};
}

QString VeltorError::errorDescription() const
{
    return std::visit(
        [](const auto& c) -> QString {
            using Case = std::decay_t<decltype(c)>;
            const QString k = key(Case::caseName);
            if constexpr (std::is_same_v<Case, Unknown>) {
                return c.detail; // a finished message; never a lookup
            } else if constexpr (std::is_same_v<Case, Cancelled>) {
                return Localization::lookup(Localization::interfaceLanguage(), k);
            } else if constexpr (isTextCase<Case>) {
                return l10n(k, c.detail);
            } else if constexpr (std::is_same_v<Case, ProcessFailed>) {
                return l10n(k, qint64(c.exitCode), c.command,
                            graphemePrefix(c.stderrTail, processFailedOutputCharacters));
            } else if constexpr (std::is_same_v<Case, ArtifactMissing>) {
                return l10n(k, c.url.path(QUrl::FullyDecoded));
            } else if constexpr (std::is_same_v<Case, ToolExecutionFailed>) {
                return l10n(k, c.name, c.exitCode, graphemePrefix(c.stderrText, toolExecutionFailedOutputCharacters));
            } else if constexpr (std::is_same_v<Case, ToolTimeout>) {
                return l10n(k, c.name);
            } else if constexpr (std::is_same_v<Case, ReferenceBuildMismatch>) {
                return l10n(k, c.expected, c.found);
            } else if constexpr (std::is_same_v<Case, IoTimeout>) {
                return l10n(k, c.operation, c.device);
            } else if constexpr (std::is_same_v<Case, InsufficientDiskSpace>) {
                return l10n(k, c.location, c.available, c.required);
            } else if constexpr (std::is_same_v<Case, PipelineCrashed>) {
                return l10n(k, c.exitCode, c.phase);
            } else if constexpr (std::is_same_v<Case, PipelineOOM> || std::is_same_v<Case, PipelineCancelled>) {
                return l10n(k, c.phase);
            } else if constexpr (std::is_same_v<Case, PanelDownloadFailed>) {
                return l10n(k, c.url, c.statusCode);
            } else {
                static_assert(std::is_same_v<Case, SnpNotFound>, "every case needs its message");
                return l10n(k, c.rsID);
            }
        },
        m_value);
}

std::optional<QString> VeltorError::recoverySuggestion() const
{
    const char* hint = std::visit(
        [](const auto& c) -> const char* {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, MissingTool> || std::is_same_v<Case, ToolNotFound>)
                return "installTools";
            else if constexpr (std::is_same_v<Case, MissingReference>)
                return "downloadReferences";
            else if constexpr (std::is_same_v<Case, MissingInput>)
                return "selectInput";
            else if constexpr (std::is_same_v<Case, ArtifactMissing>)
                return "checkLog";
            else if constexpr (std::is_same_v<Case, ReferenceVeltorMissing>)
                return "downloadReferenceVeltor";
            else if constexpr (std::is_same_v<Case, IoTimeout>)
                return "ioTimeout";
            else if constexpr (std::is_same_v<Case, BamIndexMissing>)
                return "indexBAM";
            else if constexpr (std::is_same_v<Case, PipelineOOM>)
                return "outOfMemory";
            else
                return nullptr;
        },
        m_value);
    if (!hint)
        return std::nullopt;
    return l10n(QStringLiteral("veltorError.recovery.") + QLatin1StringView(hint));
}

} // namespace veltor

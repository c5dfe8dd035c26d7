#include "Services/Exchange/KXRunCodec.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QJsonDocument>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace veltor {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Replaces each occurrence of `needle` in `text` that is neither preceded nor
// followed by a word character: a whole path component or word.
QString replaceBounded(const QString& text, const QString& needle, const QString& replacement)
{
    if (needle.isEmpty())
        return text;
    QString result;
    qsizetype from = 0;
    qsizetype copied = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        const qsizetype end = at + needle.size();
        const bool startsWhole = at == 0 || !isWordCharacter(text.at(at - 1));
        const bool endsWhole = end == text.size() || !isWordCharacter(text.at(end));
        if (startsWhole && endsWhole) {
            result += QStringView(text).mid(copied, at - copied);
            result += replacement;
            copied = end;
            from = end;
        } else {
            from = at + 1;
        }
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

std::optional<QString> redactOptional(const std::optional<QString>& text, const KXRunCodec::UserIdentity& user)
{
    if (!text)
        return std::nullopt;
    return KXRunCodec::redact(*text, user);
}

QString systemLoginName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

KXRunCodec::UserIdentity KXRunCodec::UserIdentity::current()
{
    return {VeltorRuntime::homeDirectory(), systemLoginName()};
}

KXRunAvailability KXRunCodec::availability(const ManifestArtifact& artifact)
{
    if (!FileQueries::exists(artifact.path))
        return KXRunAvailability::missing;
    if (artifact.freshness == QStringLiteral("stale"))
        return KXRunAvailability::stale;
    if (artifact.freshness == QStringLiteral("foreign"))
        return KXRunAvailability::foreign;
    return KXRunAvailability::available;
}

KXRunDocument KXRunCodec::from(const PipelineRunManifest& manifest, const QString& log)
{
    KXRunDocument document;
    document.schemaVersion = KXRunDocument::currentSchemaVersion();
    document.runID = manifest.runId;
    document.pipelineID = manifest.pipelineId;
    document.sampleID = manifest.sampleId;
    document.startedAt = manifest.startedAt;
    document.status = manifest.status;
    for (const QList<ManifestArtifact>* list : {&manifest.inputs, &manifest.outputs}) {
        for (const ManifestArtifact& artifact : *list)
            document.artifacts.append({artifact.id, artifact.kind, FileQueries::lastComponent(artifact.path),
                                       artifact.sha256, availability(artifact)});
    }
    for (const ManifestToolVersion& tool : manifest.tools)
        document.tools.append({tool.id, tool.version});
    for (const ManifestReferenceVersion& reference : manifest.references)
        document.references.append({reference.id, reference.version, reference.sha256});
    document.parameters = manifest.parameters;
    document.redactedLog = log;
    return document;
}

QString KXRunCodec::redact(const QString& text, const UserIdentity& user)
{
    QString result = text;
    const QString home = withoutTrailingSlashes(user.homeDirectory);
    // An empty or root home would turn every path into "~".
    if (home.size() > 1) {
        // The resolved form first: it may be longer than, and contain, the
        // form given (/home/ann -> /data/home/ann).
        const QString resolved = withoutTrailingSlashes(FileQueries::resolvingSymlinks(home));
        if (resolved.size() > 1 && resolved != home)
            result = replaceBounded(result, resolved, QStringLiteral("~"));
        result = replaceBounded(result, home, QStringLiteral("~"));
    }
    if (!user.loginName.isEmpty())
        result = replaceBounded(result, user.loginName, QStringLiteral("<user>"));
    return result;
}

KXRunDocument KXRunCodec::redacted(const KXRunDocument& document, const UserIdentity& user)
{
    KXRunDocument copy = document;
    copy.sampleID = redact(document.sampleID, user);
    for (KXRunArtifact& artifact : copy.artifacts)
        artifact.relativePath = redact(artifact.relativePath, user);
    for (KXRunTool& tool : copy.tools)
        tool.version = redactOptional(tool.version, user);
    for (KXRunReference& reference : copy.references)
        reference.version = redactOptional(reference.version, user);
    copy.parameters.clear();
    for (auto it = document.parameters.begin(); it != document.parameters.end(); ++it)
        copy.parameters.insert(redact(it.key(), user), redact(it.value(), user));
    copy.redactedLog = redact(document.redactedLog, user);
    return copy;
}

QByteArray KXRunCodec::encode(const KXRunDocument& document, const UserIdentity& user)
{
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return QJsonDocument(redacted(document, user).toJson()).toJson(QJsonDocument::Indented);
}

KXRunDocument KXRunCodec::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        throw JsonDecodeError(QString(), QStringLiteral("not a JSON object"));
    KXRunDocument document = KXRunDocument::fromJson(json.object());
    if (document.schemaVersion != KXRunDocument::currentSchemaVersion())
        throw KXRunCodecError::unsupportedSchema(document.schemaVersion);
    return document;
}

KXRunDocument KXRunCodec::read(const QString& path)
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumDocumentBytes);
    if (content.error != 0)
        throw PosixError(content.error, path);
    return decode(content.bytes);
}

void KXRunCodec::write(const KXRunDocument& document, const QString& path, const UserIdentity& user)
{
    makeDirectories(FileQueries::parentPath(path));
    VeltorRuntime::writeAtomically(encode(document, user), path);
}

} // namespace veltor

#include "Services/Artifacts/ArtifactLibraryRepository.h"

#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Platform/UniqueFd.h"
#include "Services/Artifacts/ArtifactLibraryExportError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Exchange/KXRunCodec.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <fcntl.h>

namespace veltor {

namespace {

QString defaultRoot()
{
    return VeltorRuntime::applicationSupportDirectory() + QStringLiteral("/Veltor/ArtifactLibrary");
}

} // namespace

QByteArray ArtifactLibraryRepository::encodeRecords(const QList<VeltorArtifactRecord>& records)
{
    QJsonArray array;
    for (const VeltorArtifactRecord& record : records)
        array.append(record.toJson());
    // QJsonObject keeps keys sorted. "/" occurs in JSON text only inside
    // strings, so escaping every one keeps the document valid; readers take
    // both forms.
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    bytes.replace("/", "\\/");
    return bytes;
}

QList<VeltorArtifactRecord> ArtifactLibraryRepository::decodeRecords(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw JsonDecodeError(QString(), QStringLiteral("not a JSON array"));
    QList<VeltorArtifactRecord> records;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw JsonDecodeError(QString(), QStringLiteral("expected record objects"));
        records.append(VeltorArtifactRecord::fromJson(element.toObject()));
    }
    return records;
}

namespace {

QString absoluteResolved(const QString& path)
{
    return FileQueries::resolvingSymlinks(FileQueries::standardized(QDir::current().absoluteFilePath(path)));
}

void copyToTemporary(const QString& source, const QString& temporary)
{
    const UniqueFd input = FileSystemCalls::openRegularForReading(source);
    const UniqueFd output = FileSystemCalls::createExclusive(temporary, 0644, O_WRONLY);
    FileSystemCalls::copyContent(input.get(), output.get(), source, temporary);
    FileSystemCalls::syncFile(output.get(), temporary);
}

} // namespace

ArtifactLibraryRepository::ArtifactLibraryRepository(std::optional<QString> root)
{
    const QString folder = root.value_or(defaultRoot());
    m_recordsPath = FileQueries::appending(folder, QStringLiteral("artifact-index.json"));
    m_runsDirectory = FileQueries::appending(folder, QStringLiteral("runs"));
}

QList<VeltorArtifactRecord> ArtifactLibraryRepository::loadRecords() const
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(m_recordsPath, maximumRecordsFileBytes);
    if (content.error != 0)
        return {};
    try {
        return decodeRecords(content.bytes);
    } catch (const JsonDecodeError&) {
        return {};
    }
}

ArtifactIndexPage ArtifactLibraryRepository::search(const ArtifactIndexQuery& query)
{
    {
        const std::lock_guard lock(m_loadMutex);
        if (!m_isIndexLoaded) {
            m_index.replace(loadRecords());
            m_isIndexLoaded = true;
        }
    }
    return m_index.search(query);
}

void ArtifactLibraryRepository::replace(const ArtifactLibraryScanResult& result)
{
    const std::lock_guard writing(m_writeMutex);
    makeDirectories(FileQueries::parentPath(m_recordsPath));
    makeDirectories(m_runsDirectory);
    VeltorRuntime::writeAtomically(encodeRecords(result.records), m_recordsPath);
    for (auto it = result.runDocuments.begin(); it != result.runDocuments.end(); ++it) {
        KXRunCodec::write(it.value(),
                          FileQueries::appending(m_runsDirectory, safeFileName(it.key()) + QStringLiteral(".kxrun")));
    }
    const std::lock_guard loading(m_loadMutex);
    m_index.replace(result.records);
    m_isIndexLoaded = true;
}

void ArtifactLibraryRepository::exportRun(const QUuid& recordID, const QString& destination,
                                          const CancellationToken& token)
{
    token.throwIfCancelled();
    QString source =
        FileQueries::appending(m_runsDirectory, safeFileName(json::uuidText(recordID)) + QStringLiteral(".kxrun"));
    if (!FileQueries::exists(source)) {
        const QList<VeltorArtifactRecord> records = loadRecords();
        const auto requested = std::find_if(records.begin(), records.end(),
                                            [&recordID](const VeltorArtifactRecord& r) { return r.id == recordID; });
        if (requested == records.end() || !requested->runID)
            throw FileError(FileError::Code::fileNoSuchFile, source);
        const QString runID = *requested->runID;
        const QString legacy = FileQueries::appending(m_runsDirectory, safeFileName(runID) + QStringLiteral(".kxrun"));
        if (!FileQueries::exists(legacy))
            throw FileError(FileError::Code::fileNoSuchFile, legacy);
        KXRunDocument document;
        try {
            document = KXRunCodec::read(legacy);
        } catch (const Error&) {
            throw ArtifactLibraryExportError(ArtifactLibraryExportError::Code::ambiguousLegacyBinding);
        }
        QList<QUuid> bound;
        for (const VeltorArtifactRecord& record : records) {
            if (record.runID == runID && legacyBinding(record, document))
                bound.append(record.id);
        }
        if (bound.size() != 1 || bound.first() != recordID)
            throw ArtifactLibraryExportError(ArtifactLibraryExportError::Code::ambiguousLegacyBinding);
        source = legacy;
    }
    if (!FileQueries::exists(source))
        throw FileError(FileError::Code::fileNoSuchFile, source);
    if (absoluteResolved(source) == absoluteResolved(destination))
        return;
    // A link there (reported as itself) counts as "not a regular file".
    if (const auto entry = FileQueries::entryInfo(destination); entry && !entry->regularFile)
        throw FileError(FileError::Code::fileWriteFileExists, destination);

    const QString temporary =
        FileQueries::appending(FileQueries::parentPath(destination),
                               QStringLiteral(".") + FileQueries::lastComponent(destination) + QStringLiteral(".")
                                   + json::uuidText(QUuid::createUuid()) + QStringLiteral(".exporting"));
    struct RemoveTemporary {
        QString path;
        ~RemoveTemporary() { FileSystemCalls::removeQuietly(path); }
    } cleanup{temporary};
    copyToTemporary(source, temporary);
    token.throwIfCancelled();
    AtomicArtifactWriter::finalize(temporary, destination);
}

QString ArtifactLibraryRepository::safeFileName(const QString& text)
{
    QString name;
    name.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'.'
            || c == U'_' || c == U'-';
        name += kept ? QChar(char16_t(c)) : QChar(u'-');
    }
    return name;
}

bool ArtifactLibraryRepository::legacyBinding(const VeltorArtifactRecord& record, const KXRunDocument& document)
{
    const auto same = [](const QString& recorded, const QString& stored) {
        return recorded == stored || KXRunCodec::redact(recorded) == stored;
    };
    if (!record.sampleID || !same(*record.sampleID, document.sampleID))
        return false;
    if (!record.runID || *record.runID != document.runID)
        return false;
    const QString fileName = FileQueries::lastComponent(record.path);
    return std::any_of(document.artifacts.begin(), document.artifacts.end(), [&](const KXRunArtifact& artifact) {
        return artifact.kind == record.kind && same(fileName, FileQueries::lastComponent(artifact.relativePath));
    });
}

} // namespace veltor

#include "Services/Runtime/InputRestorationStore.h"

#include "Services/Core/JsonCoding.h"
#include "Services/Core/Logging.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputBookmark.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <sys/stat.h>

VELTOR_LOGGING_CATEGORY(lcInputRestoration, "InputRestorationStore")

namespace veltor::InputRestorationStore {
namespace {

struct BookmarkEnvelope {
    qint64 schemaVersion = 1;
    QMap<RestorableInputRole, QByteArray> bookmarks{};
};

QString key(const char* name)
{
    return QLatin1StringView(name);
}

// The stored shape exactly: anything else makes the whole value invalid.
std::optional<BookmarkEnvelope> parseEnvelope(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BookmarkEnvelope envelope;
    try {
        envelope.schemaVersion = json::integer(object, QStringLiteral("schemaVersion"));
        const QJsonArray pairs = json::array(object, QStringLiteral("bookmarks"));
        if (pairs.size() % 2 != 0)
            return std::nullopt;
        for (qsizetype i = 0; i < pairs.size(); i += 2) {
            const QJsonValue roleText = pairs.at(i);
            const QJsonValue bookmarkText = pairs.at(i + 1);
            if (!roleText.isString() || !bookmarkText.isString())
                return std::nullopt;
            const std::optional<RestorableInputRole> role = fromRaw<RestorableInputRole>(roleText.toString());
            const QByteArray::FromBase64Result bookmark = QByteArray::fromBase64Encoding(
                bookmarkText.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!role || !bookmark)
                return std::nullopt;
            envelope.bookmarks.insert(*role, *bookmark);
        }
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    return envelope;
}

QByteArray encodeEnvelope(const BookmarkEnvelope& envelope)
{
    QJsonArray pairs;
    for (auto entry = envelope.bookmarks.cbegin(); entry != envelope.bookmarks.cend(); ++entry) {
        pairs.append(toRaw(entry.key()));
        pairs.append(QString::fromLatin1(entry.value().toBase64()));
    }
    const QJsonObject object{{QStringLiteral("schemaVersion"), envelope.schemaVersion},
                             {QStringLiteral("bookmarks"), pairs}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The stored envelope; an invalid stored value is removed on the way.
std::optional<BookmarkEnvelope> decodedEnvelope(DefaultsStore& defaults)
{
    const QVariant stored = defaults.value(key(bookmarksKey));
    std::optional<BookmarkEnvelope> envelope;
    if (stored.typeId() == QMetaType::QByteArray && stored.toByteArray().size() <= maximumStoredBytes)
        envelope = parseEnvelope(stored.toByteArray());
    if (!envelope || envelope->schemaVersion != 1) {
        defaults.remove(key(bookmarksKey));
        return std::nullopt;
    }
    return envelope;
}

BookmarkEnvelope currentEnvelope(DefaultsStore& defaults)
{
    return decodedEnvelope(defaults).value_or(BookmarkEnvelope{});
}

// True when the defaults now hold the envelope (or, for an empty one, nothing).
bool persist(const BookmarkEnvelope& envelope, DefaultsStore& defaults)
{
    if (envelope.bookmarks.isEmpty()) {
        defaults.remove(key(bookmarksKey));
        return true;
    }
    const QByteArray data = encodeEnvelope(envelope);
    if (data.size() > maximumStoredBytes) {
        qCWarning(lcInputRestoration).noquote()
            << QStringLiteral("Eingabe-Bookmarks (%1 Bytes) überschreiten das Limit und wurden nicht gespeichert.")
                   .arg(data.size());
        return false;
    }
    defaults.setValue(key(bookmarksKey), data);
    return true;
}

void remove(RestorableInputRole role, DefaultsStore& defaults)
{
    BookmarkEnvelope envelope = currentEnvelope(defaults);
    envelope.bookmarks.remove(role);
    persist(envelope, defaults);
}

} // namespace

InputRestorationPolicy configuredPolicy(const DefaultsStore& defaults)
{
    const QVariant stored = defaults.value(key(policyKey));
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return InputRestorationPolicy::forget;
    return fromRaw<InputRestorationPolicy>(stored.toString()).value_or(InputRestorationPolicy::forget);
}

void record(const std::optional<QString>& path, RestorableInputRole role, DefaultsStore& defaults,
            const VeltorRuntimeContext& context)
{
    if (context.isIsolated())
        return; // a test run must never leave a real user's inputs behind
    storeBookmark(path, role, defaults);
}

void storeBookmark(const std::optional<QString>& path, RestorableInputRole role, DefaultsStore& defaults)
{
    if (configuredPolicy(defaults) == InputRestorationPolicy::forget || !path || !isRegularNonSymlink(*path)) {
        remove(role, defaults);
        return;
    }
    const std::optional<InputBookmark> bookmark = InputBookmark::create(*path);
    if (!bookmark) {
        remove(role, defaults);
        return;
    }
    BookmarkEnvelope envelope = currentEnvelope(defaults);
    envelope.bookmarks.insert(role, bookmark->data());
    if (!persist(envelope, defaults)) {
        // Better no entry for this role than the stale one still stored.
        envelope.bookmarks.remove(role);
        persist(envelope, defaults);
    }
}

RestorableInputSet resolvedInputs(DefaultsStore& defaults, const VeltorRuntimeContext& context)
{
    RestorableInputSet result;
    if (context.isIsolated())
        return result;
    BookmarkEnvelope envelope = currentEnvelope(defaults);
    bool changed = false;
    const QMap<RestorableInputRole, QByteArray> stored = envelope.bookmarks;
    for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
        const RestorableInputRole role = entry.key();
        const std::optional<InputBookmark> bookmark = InputBookmark::fromData(entry.value());
        const std::optional<InputBookmark::Resolution> resolved = bookmark ? bookmark->resolve() : std::nullopt;
        if (resolved && isRegularNonSymlink(resolved->path)) {
            result.paths.insert(role, resolved->path);
            if (resolved->isStale) {
                if (const std::optional<InputBookmark> fresh = InputBookmark::create(resolved->path)) {
                    envelope.bookmarks.insert(role, fresh->data());
                    changed = true;
                    qCInfo(lcInputRestoration).noquote()
                        << QStringLiteral("Eingabe %1 hat sich seit dem Merken geändert; Bookmark erneuert.")
                               .arg(toRaw(role));
                }
            }
            continue;
        }
        // Its volume may come back; anything else is gone for good.
        if (bookmark && isPathOnUnavailableVolume(bookmark->path))
            continue;
        envelope.bookmarks.remove(role);
        changed = true;
    }
    if (changed)
        persist(envelope, defaults);
    return result;
}

bool hasRestorableInputs(DefaultsStore& defaults, const VeltorRuntimeContext& context)
{
    return !resolvedInputs(defaults, context).isEmpty();
}

void clear(DefaultsStore& defaults)
{
    defaults.remove(key(bookmarksKey));
    defaults.remove(key(legacySnpSearchFileKey));
}

bool isPathOnUnavailableVolume(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    // Components of the mount point: /media/<user>/<volume> (udisks),
    // /run/media/<user>/<volume> (udisks elsewhere), /mnt/<volume>.
    qsizetype depth = 0;
    if (!parts.isEmpty() && parts.at(0) == u"media")
        depth = 3;
    else if (parts.size() > 1 && parts.at(0) == u"run" && parts.at(1) == u"media")
        depth = 4;
    else if (!parts.isEmpty() && parts.at(0) == u"mnt")
        depth = 2;
    if (depth == 0 || parts.size() <= depth)
        return false;
    const QString mountPoint = u'/' + parts.mid(0, depth).join(u'/');
    struct stat info {};
    return ::stat(QFile::encodeName(mountPoint).constData(), &info) != 0;
}

bool isRegularNonSymlink(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
}

} // namespace veltor::InputRestorationStore

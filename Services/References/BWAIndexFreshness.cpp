#include "Services/References/BWAIndexFreshness.h"

#include "Platform/FileQueries.h"
#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <cmath>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::BWAIndexFreshness {

const QStringList& indexSuffixes()
{
    static const QStringList suffixes{QStringLiteral(".amb"), QStringLiteral(".ann"), QStringLiteral(".bwt"),
                                      QStringLiteral(".pac"), QStringLiteral(".sa")};
    return suffixes;
}

QString markerSuffix()
{
    return QStringLiteral(".veltor-bwa-index.json");
}

namespace {

// Attributes of the path itself (a final symbolic link is followed, as a tool
// opening the file would).
struct Attributes {
    qint64 size = 0;
    QDateTime modified;
};

std::optional<Attributes> regularFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return Attributes{info.size(), info.lastModified().toUTC()};
}

} // namespace

bool isCurrent(const QString& reference)
{
    const auto fasta = regularFile(reference);
    if (!fasta || !fasta->modified.isValid())
        return false;
    QHash<QString, qint64> sizes;
    for (const QString& suffix : indexSuffixes()) {
        const auto index = regularFile(reference + suffix);
        if (!index || index->size <= 0 || !index->modified.isValid() || index->modified < fasta->modified)
            return false;
        sizes.insert(suffix, index->size);
    }

    const QString markerPath = reference + markerSuffix();
    if (!QFileInfo::exists(markerPath)) {
        const double pac = static_cast<double>(sizes.value(QStringLiteral(".pac")));
        return sizes.value(QStringLiteral(".bwt")) >= 3.9 * pac && sizes.value(QStringLiteral(".sa")) >= 1.9 * pac;
    }
    // A marker is a few dozen bytes; a FIFO or device in its place reads as stale.
    const FileQueries::FileContent marker = FileQueries::readWholeFile(markerPath, 64 * 1024);
    if (marker.error != 0)
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(marker.bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue size = object.value(QStringLiteral("fastaSize"));
    const QJsonValue modified = object.value(QStringLiteral("fastaModified"));
    if (!size.isDouble() || !modified.isDouble())
        return false;
    if (size.toInteger(-1) != fasta->size) // exact: a huge or fractional number never matches
        return false;
    const double recorded = modified.toDouble();
    const double actual = json::toReferenceSeconds(fasta->modified);
    return std::fabs(recorded - actual) <= 0.001;
}

bool hasStaleIndex(const QString& reference)
{
    bool anyPresent = QFileInfo::exists(reference + markerSuffix());
    for (const QString& suffix : indexSuffixes())
        anyPresent = anyPresent || QFileInfo(reference + suffix).exists() || QFileInfo(reference + suffix).isSymLink();
    return anyPresent && !isCurrent(reference);
}

void discardIndex(const QString& reference)
{
    QStringList paths{reference + markerSuffix()};
    for (const QString& suffix : indexSuffixes())
        paths.append(reference + suffix);
    for (const QString& path : paths) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0) {
            if (errno == ENOENT)
                continue;
            throw PosixError(errno, path);
        }
        // unlink() refuses a folder (EISDIR/EPERM), so nothing is ever recursed into.
        if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
            throw PosixError(errno, path);
    }
}

void writeCompletionMarker(const QString& reference)
{
    const auto fasta = regularFile(reference);
    if (!fasta || !fasta->modified.isValid())
        throw PosixError(ENOENT, reference);
    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), 1);
    object.insert(QStringLiteral("fastaSize"), fasta->size);
    object.insert(QStringLiteral("fastaModified"), json::toReferenceSeconds(fasta->modified));
    VeltorRuntime::writeAtomically(QJsonDocument(object).toJson(QJsonDocument::Compact),
                                   reference + markerSuffix());
}

} // namespace veltor::BWAIndexFreshness

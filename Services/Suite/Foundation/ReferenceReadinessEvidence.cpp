#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"

#include "Platform/FileIdentity.h"
#include "Platform/FileQueries.h"
#include "Platform/FileSystemCalls.h"
#include "Services/Core/Error.h"

#include <QUuid>

#include <bit>
#include <fcntl.h>
#include "Services/Suite/Foundation/ReferenceCompanionText_p.h"

#include <QStringList>

namespace veltor::ReferenceReadinessEvidence {
namespace {

using namespace referencecompanion;

struct Parsed {
    QString kind;
    VariantReadinessFileIdentity vcf;
    VariantReadinessFileIdentity tbi;
    QString sha256;
};

// A marker that is a link, a folder or empty is not evidence.
std::optional<QString> readMarker(const QString& path)
{
    const std::optional<FileQueries::ItemInfo> entry = FileQueries::entryInfo(path);
    if (!entry || entry->symbolicLink || entry->directory || entry->size < 1)
        return std::nullopt;
    return readUtf8(path);
}

// Four or five fields: size (> 0), modification-time bits, device, file
// number and an optional volume UUID. The flags of a recorded identity are false.
std::optional<VariantReadinessFileIdentity> parseIdentity(const QStringList& fields)
{
    if (fields.size() != 4 && fields.size() != 5)
        return std::nullopt;
    const std::optional<quint64> size = parseUnsigned(fields.at(0));
    const std::optional<quint64> time = parseUnsigned(fields.at(1));
    const std::optional<quint64> device = parseUnsigned(fields.at(2));
    const std::optional<quint64> file = parseUnsigned(fields.at(3));
    if (!size || *size == 0 || *size > quint64(std::numeric_limits<qint64>::max()) || !time || !device || !file)
        return std::nullopt;
    VariantReadinessFileIdentity identity;
    identity.size = qint64(*size);
    identity.modificationDate = FileIdentity::secondsFromBits(*time);
    identity.device = *device;
    identity.file = *file;
    if (fields.size() == 5 && !fields.at(4).isEmpty())
        identity.stableVolumeID = fields.at(4);
    return identity;
}

std::optional<Parsed> parse(const QString& text)
{
    const QStringList fields = text.split(u'\t', Qt::KeepEmptyParts);
    // 15 fields: five identity fields per file; 13: the earlier four.
    if (fields.size() != 15 && fields.size() != 13)
        return std::nullopt;
    const qsizetype perFile = fields.size() == 15 ? 5 : 4;
    if (fields.at(0) != u"veltor-readiness" || fields.at(1) != u"1" || fields.at(2) != u"variant")
        return std::nullopt;
    const QString& hash = fields.at(3 + 2 * perFile);
    if (!isHexDigest(hash) || !fields.last().isEmpty())
        return std::nullopt;
    const std::optional<VariantReadinessFileIdentity> vcf = parseIdentity(fields.mid(3, perFile));
    const std::optional<VariantReadinessFileIdentity> tbi = parseIdentity(fields.mid(3 + perFile, perFile));
    if (!vcf || !tbi)
        return std::nullopt;
    return Parsed{fields.at(2), *vcf, *tbi, hash};
}

bool isRegular(const std::optional<VariantReadinessFileIdentity>& identity)
{
    return identity && identity->size > 0 && !identity->isDirectory && !identity->isSymbolicLink;
}

QStringList identityFields(const VariantReadinessFileIdentity& identity)
{
    return {QString::number(identity.size), QString::number(std::bit_cast<quint64>(identity.modificationDate)),
            QString::number(identity.device), QString::number(identity.file),
            identity.stableVolumeID.value_or(QString())};
}

} // namespace

QString markerURL(const QString& dataFile)
{
    return dataFile + QStringLiteral(".readiness-v1");
}

bool hasValidVariantEvidence(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity)
{
    if (!isRegular(identity.vcf) || !isRegular(identity.tbi) || !identity.sidecarHash)
        return false;
    const std::optional<QString> text = readMarker(markerURL(pair.vcfURL));
    if (!text)
        return false;
    const std::optional<Parsed> marker = parse(*text);
    if (!marker || marker->kind != u"variant")
        return false;
    return marker->vcf.matchesPersisted(*identity.vcf) && marker->tbi.matchesPersisted(*identity.tbi)
        && marker->sha256 == *identity.sidecarHash;
}

bool persistValidatedVariantEvidence(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
                                     const std::function<void(const QString& error)>& onFailure)
{
    if (VariantReadinessIdentity::capture(pair) != identity || !isRegular(identity.vcf) || !isRegular(identity.tbi)
        || !identity.sidecarHash)
        return false;
    QStringList fields{QStringLiteral("veltor-readiness"), QStringLiteral("1"), QStringLiteral("variant")};
    fields << identityFields(*identity.vcf) << identityFields(*identity.tbi) << *identity.sidecarHash << QString();
    const QString marker = markerURL(pair.vcfURL);
    const QString staging = marker + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    try {
        {
            UniqueFd fd = FileSystemCalls::createExclusive(staging, 0644, O_WRONLY);
            FileSystemCalls::writeAll(fd.get(), fields.join(u'\t').toUtf8(), staging);
            FileSystemCalls::syncFile(fd.get(), staging);
        }
        FileSystemCalls::renameReplacing(staging, marker);
    } catch (const std::exception& error) {
        FileSystemCalls::removeQuietly(staging);
        if (onFailure)
            onFailure(describeError(error));
    }
    return VariantReadinessIdentity::capture(pair) == identity;
}

} // namespace veltor::ReferenceReadinessEvidence

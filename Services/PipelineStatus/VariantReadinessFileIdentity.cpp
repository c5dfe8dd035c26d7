#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"

#include "Platform/FileIdentity.h"
#include "Services/Core/JsonCoding.h"

#include <QHashFunctions>
#include <QJsonValue>

namespace veltor {

std::optional<VariantReadinessFileIdentity> VariantReadinessFileIdentity::capture(const QString& path)
{
    const std::optional<FileIdentity> target = FileIdentity::of(path, true);
    if (!target)
        return std::nullopt;
    const std::optional<FileIdentity> entry = FileIdentity::of(path, false);
    if (!entry)
        return std::nullopt;
    VariantReadinessFileIdentity identity;
    identity.size = entry->size;
    identity.modificationDate = entry->modificationSeconds;
    identity.device = entry->device;
    identity.file = entry->file;
    identity.stableVolumeID = FileIdentity::volumeUUID(entry->device);
    identity.isDirectory = target->isDirectory || entry->isDirectory;
    identity.isSymbolicLink = entry->isSymbolicLink;
    return identity;
}

bool VariantReadinessFileIdentity::matchesPersisted(const VariantReadinessFileIdentity& other) const
{
    const bool sameVolume =
        stableVolumeID && other.stableVolumeID ? *stableVolumeID == *other.stableVolumeID : device == other.device;
    return sameVolume && size == other.size && modificationDate == other.modificationDate && file == other.file
        && isDirectory == other.isDirectory && isSymbolicLink == other.isSymbolicLink;
}

bool VariantReadinessFileIdentity::matchesRootBinding(const VariantReadinessFileIdentity& other) const
{
    return device == other.device && file == other.file && stableVolumeID == other.stableVolumeID
        && isDirectory == other.isDirectory && isSymbolicLink == other.isSymbolicLink;
}

QJsonObject VariantReadinessFileIdentity::toJson() const
{
    QJsonObject object{
        {QStringLiteral("size"), size},
        {QStringLiteral("modificationDate"), modificationDate},
        {QStringLiteral("device"), qint64(device)},
        {QStringLiteral("file"), qint64(file)},
        {QStringLiteral("isDirectory"), isDirectory},
        {QStringLiteral("isSymbolicLink"), isSymbolicLink},
    };
    if (stableVolumeID)
        object.insert(QStringLiteral("stableVolumeID"), *stableVolumeID);
    return object;
}

VariantReadinessFileIdentity VariantReadinessFileIdentity::fromJson(const QJsonObject& object)
{
    const auto unsignedNumber = [&](const QString& key) {
        const qint64 value = json::integer(object, key);
        if (value < 0)
            throw JsonDecodeError(key, QStringLiteral("expected a non-negative integer"));
        return quint64(value);
    };
    VariantReadinessFileIdentity identity;
    identity.size = json::integer(object, QStringLiteral("size"));
    identity.modificationDate = json::number(object, QStringLiteral("modificationDate"));
    identity.device = unsignedNumber(QStringLiteral("device"));
    identity.file = unsignedNumber(QStringLiteral("file"));
    identity.stableVolumeID = json::optionalString(object, QStringLiteral("stableVolumeID"));
    identity.isDirectory = json::boolean(object, QStringLiteral("isDirectory"));
    identity.isSymbolicLink = json::boolean(object, QStringLiteral("isSymbolicLink"));
    return identity;
}

size_t qHash(const VariantReadinessFileIdentity& identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.size, identity.modificationDate, identity.device, identity.file,
                      identity.stableVolumeID.value_or(QString()), identity.stableVolumeID.has_value(),
                      identity.isDirectory, identity.isSymbolicLink);
}

} // namespace veltor

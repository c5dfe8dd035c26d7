#include "Services/PipelineStatus/VariantReadinessFileIdentity.h"

#include "Platform/FileIdentity.h"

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

} // namespace veltor

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// The identity of one file-system item as the variant database readiness
// checks record it. Two identities are equal when all seven fields are.
struct VariantReadinessFileIdentity {
    qint64 size = 0;
    double modificationDate = 0; // seconds since 2001-01-01 00:00:00 UTC
    quint64 device = 0;
    quint64 file = 0;
    std::optional<QString> stableVolumeID; // the volume's UUID, where it has one
    bool isDirectory = false;
    bool isSymbolicLink = false;

    bool operator==(const VariantReadinessFileIdentity&) const = default;

    // The item at `path`; none when nothing exists there (links followed, so a
    // dangling link is nothing) or its attributes cannot be read. The numbers
    // are those of the entry itself; it is a folder when either the entry or
    // what it names is one. Never fails.
    static std::optional<VariantReadinessFileIdentity> capture(const QString& path);

    // The same unchanged file: the same volume UUID when both have one, else
    // the same device; and the same size, modification date (exactly), file
    // number and flags.
    bool matchesPersisted(const VariantReadinessFileIdentity& other) const;

    // The same item whose contents may have changed (a folder bound earlier):
    // the same device, file number, volume UUID (both none or equal) and
    // flags; size and modification date are not compared.
    bool matchesRootBinding(const VariantReadinessFileIdentity& other) const;

    // The seven keys "size", "modificationDate" (seconds since 2001-01-01 UTC,
    // written so that it reads back exactly), "device", "file",
    // "stableVolumeID" (left out when none), "isDirectory", "isSymbolicLink".
    // Device and file numbers beyond the signed 64-bit range cannot be
    // written exactly and are refused on decoding. fromJson throws
    // JsonDecodeError for a missing or mistyped required key.
    QJsonObject toJson() const;
    static VariantReadinessFileIdentity fromJson(const QJsonObject& object);
};

size_t qHash(const VariantReadinessFileIdentity& identity, size_t seed = 0) noexcept;

} // namespace veltor

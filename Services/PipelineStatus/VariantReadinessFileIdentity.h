#pragma once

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
};

} // namespace veltor

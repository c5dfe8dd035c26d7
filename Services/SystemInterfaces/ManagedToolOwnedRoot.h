#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace veltor {

// The one place that decides whether a tool folder belongs to the application.
// Every folder the installers create for a managed tool is an owned root: a
// direct child of a tools base folder that holds the ownership marker
// ".veltor-tool-owner.json". Folders that older releases created without a
// marker are accepted only as validated legacy roots.
//
// This is the read side (the checks that tool discovery needs); creating,
// marking, replacing and removing roots come with the installers. Paths are
// local path texts. The checks never throw: every failed file operation makes
// them answer false. They read the file system on the calling thread.
namespace ManagedToolOwnedRoot {

inline const QString markerFileName = QStringLiteral(".veltor-tool-owner.json");
inline const QString ownerIdentifier = QStringLiteral("io.kestrix.Veltor");

// The one symbolic link inside a legacy root that may point outside it, and
// where it must point.
struct AllowedExternalSymlink {
    QString source;
    QString target;
};

// The path of `path`'s parent folder (standardised, links resolved) followed by
// its last component, which is never resolved: a root that is itself a link
// keeps its own path. Empty when `path` has a ".." component.
QString canonicalLocation(const QString& path);

// Whether `root` is a valid owned root: the direct, link-free child `childName`
// of `base`, reached through `base` (or its resolved form), existing, not a
// link, holding a regular, non-link marker whose JSON has schemaVersion 1, owner
// "io.kestrix.Veltor", toolID `toolID` and a distributionSHA256 of 64
// hexadecimal digits; with `expectedDistributionSHA256`, the marker's digest must
// equal it lowercased.
bool isValid(const QString& root, const QString& base, const QString& childName, const QString& toolID,
             const std::optional<QString>& expectedDistributionSHA256 = std::nullopt);

// Whether `root` is a folder an earlier release installed without a marker and
// that still validates: the direct child of `base` as in isValid(), an existing
// real folder, no marker file in it, no symbolic link in its first two levels
// that leads out of it (other than `allowedExternalSymlink`, which must lead to
// its target) or to nothing, and `payloadIsValid` (asked last, at most once)
// answers true. The walk calls `onEnumerationEntry` and then `shouldContinue`
// for each entry; a false answer ends it with false.
bool isValidatedLegacy(const QString& root, const QString& base, const QString& childName,
                       const std::optional<AllowedExternalSymlink>& allowedExternalSymlink,
                       const std::function<bool()>& payloadIsValid, const std::function<bool()>& shouldContinue = {},
                       const std::function<void()>& onEnumerationEntry = {});

} // namespace ManagedToolOwnedRoot

} // namespace veltor

#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"

#include "Platform/FileQueries.h"
#include "Services/Core/JsonCoding.h"
#include "Services/SystemInterfaces/Haplogrep3ArchiveValidator.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace veltor::ManagedToolOwnedRoot {
namespace {

namespace fq = FileQueries;

// A marker holds four short fields; anything this large was not written by an
// installer and is not read into memory.
constexpr qint64 maximumMarkerBytes = 64 * 1024;

// The child `childName` of the resolved base, when the name is a plain name,
// the base exists and is no link, and the child is no link either.
std::optional<QString> directChild(const QString& base, const QString& childName)
{
    if (childName.isEmpty() || childName.contains(u'/') || childName == u"." || childName == u"..")
        return std::nullopt;
    if (!fq::exists(base) || Haplogrep3ArchiveValidator::isLink(base))
        return std::nullopt;
    const QString resolvedBase = fq::resolvingSymlinks(fq::standardized(base));
    if (resolvedBase.isEmpty())
        return std::nullopt;
    const QString child = fq::appending(resolvedBase, childName);
    if (fq::parentPath(child) != resolvedBase || Haplogrep3ArchiveValidator::isLink(child))
        return std::nullopt;
    return child;
}

// The root's parent, as written, is the base or the base with its links
// resolved; any third alias of the base is refused.
bool isAddressedThroughBase(const QString& root, const QString& base)
{
    if (fq::hasParentReference(root))
        return false;
    const QString parent = fq::standardized(fq::parentPath(root));
    const QString standardBase = fq::standardized(base);
    return parent == standardBase || parent == fq::standardized(fq::resolvingSymlinks(standardBase));
}

// Steps shared by the owned and the legacy check: the root is the expected
// direct child, addressed through its base, and exists.
bool isExpectedExistingChild(const QString& root, const QString& base, const QString& childName)
{
    const std::optional<QString> expected = directChild(base, childName);
    return expected && canonicalLocation(root) == *expected && isAddressedThroughBase(root, base) && fq::exists(root);
}

bool isHexadecimalDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

bool markerIsValid(const QString& markerPath, const QString& toolID, const std::optional<QString>& expectedDigest)
{
    if (Haplogrep3ArchiveValidator::isLink(markerPath))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(markerPath);
    if (!info || !info->regularFile || info->size > maximumMarkerBytes)
        return false;
    const std::optional<QByteArray> bytes = fq::readFile(markerPath, maximumMarkerBytes + 1);
    if (!bytes || bytes->size() > maximumMarkerBytes)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return false;
    const QJsonObject marker = document.object();
    try {
        const qint64 schemaVersion = json::integer(marker, QStringLiteral("schemaVersion"));
        const QString owner = json::string(marker, QStringLiteral("owner"));
        const QString markerToolID = json::string(marker, QStringLiteral("toolID"));
        const QString digest = json::string(marker, QStringLiteral("distributionSHA256"));
        if (schemaVersion != 1 || owner != ownerIdentifier || markerToolID != toolID || !isHexadecimalDigest(digest))
            return false;
        return !expectedDigest || digest == expectedDigest->toLower();
    } catch (const JsonDecodeError&) {
        return false;
    }
}

struct TreeWalk {
    QString rootPath; // resolved and standardised
    const std::optional<AllowedExternalSymlink>& allowed;
    const std::function<bool()>& shouldContinue;
    const std::function<void()>& onEntry;

    bool linkIsAccepted(const QString& entry) const
    {
        const std::optional<QString> destination = fq::symbolicLinkDestination(entry);
        if (!destination || destination->isEmpty())
            return false;
        const QString relativeTo =
            destination->startsWith(u'/') ? *destination : fq::appending(fq::parentPath(entry), *destination);
        const QString target = fq::standardized(fq::resolvingSymlinks(relativeTo));
        const bool inside = fq::isWithin(target, rootPath);
        bool accepted = inside;
        if (allowed && fq::standardized(entry) == fq::standardized(allowed->source)) {
            const QString allowedTarget = fq::standardized(fq::resolvingSymlinks(allowed->target));
            accepted = inside || (!allowedTarget.isEmpty() && target == allowedTarget);
        }
        return accepted && fq::exists(target);
    }

    // Entries of `folder`, which lies at `depth` - 1 below the root. Children
    // (depth 1) and grandchildren (depth 2) are examined, nothing deeper.
    bool walk(const QString& folder, int depth) const
    {
        std::optional<QStringList> names = fq::directoryEntries(folder, true);
        if (!names)
            return depth > 1; // only the root itself must be listable
        names->sort();
        for (const QString& name : *names) {
            const QString entry = fq::appending(folder, name);
            if (onEntry)
                onEntry();
            if (shouldContinue && !shouldContinue())
                return false;
            const std::optional<fq::ItemInfo> info = fq::entryInfo(entry);
            if (info && info->symbolicLink) {
                if (!linkIsAccepted(entry))
                    return false;
                continue; // never descend below a link
            }
            if (info && info->directory && depth < 2 && !walk(entry, depth + 1))
                return false;
        }
        return true;
    }
};

bool noSymlinkDescendants(const QString& root, const std::optional<AllowedExternalSymlink>& allowed,
                          const std::function<bool()>& shouldContinue, const std::function<void()>& onEntry)
{
    const QString rootPath = fq::standardized(fq::resolvingSymlinks(root));
    if (rootPath.isEmpty())
        return false;
    return TreeWalk{rootPath, allowed, shouldContinue, onEntry}.walk(root, 1);
}

} // namespace

QString canonicalLocation(const QString& path)
{
    if (fq::hasParentReference(path) || path.isEmpty())
        return {};
    const QString parent = fq::resolvingSymlinks(fq::standardized(fq::parentPath(path)));
    if (parent.isEmpty())
        return {};
    return fq::appending(parent, fq::lastComponent(path));
}

bool isValid(const QString& root, const QString& base, const QString& childName, const QString& toolID,
             const std::optional<QString>& expectedDistributionSHA256)
{
    if (!isExpectedExistingChild(root, base, childName) || Haplogrep3ArchiveValidator::isLink(root))
        return false;
    return markerIsValid(fq::appending(root, markerFileName), toolID, expectedDistributionSHA256);
}

bool isValidatedLegacy(const QString& root, const QString& base, const QString& childName,
                       const std::optional<AllowedExternalSymlink>& allowedExternalSymlink,
                       const std::function<bool()>& payloadIsValid, const std::function<bool()>& shouldContinue,
                       const std::function<void()>& onEnumerationEntry)
{
    if (!isExpectedExistingChild(root, base, childName))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(root);
    if (!info || !info->directory || Haplogrep3ArchiveValidator::isLink(root))
        return false;
    // A folder with a marker is judged by the marker alone, never as legacy.
    if (fq::exists(fq::appending(root, markerFileName)))
        return false;
    if (!noSymlinkDescendants(root, allowedExternalSymlink, shouldContinue, onEnumerationEntry))
        return false;
    // No completeness check means nothing vouches for an unmarked folder.
    return payloadIsValid && payloadIsValid();
}

} // namespace veltor::ManagedToolOwnedRoot

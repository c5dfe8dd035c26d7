#include "Services/ProteinFASTA/VEPManagedTool.h"

#include "Platform/FileQueries.h"
#include "Services/Core/JsonCoding.h"
#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace veltor::VEPManagedTool {
namespace {

namespace fq = FileQueries;

constexpr qint64 maximumReadinessMarkerBytes = 16384;

bool regularNonEmpty(const QString& path)
{
    const std::optional<fq::ItemInfo> info = fq::entryInfo(path);
    return info && info->regularFile && !info->symbolicLink && info->size > 0;
}

QString resolved(const QString& path)
{
    return fq::standardized(fq::resolvingSymlinks(path));
}

bool regularOwnedFile(const QString& path, const QString& root)
{
    return regularNonEmpty(path) && fq::isStrictlyBelow(resolved(path), resolved(root));
}

bool readinessMarkerIsValid(const QString& root)
{
    const QString marker = fq::appending(root, QStringLiteral(".veltor-vep-ready.json"));
    if (!regularNonEmpty(marker))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(marker);
    if (!info || info->size > maximumReadinessMarkerBytes)
        return false;
    const std::optional<QByteArray> bytes = fq::readFile(marker, maximumReadinessMarkerBytes + 1);
    if (!bytes || bytes->size() > maximumReadinessMarkerBytes)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    try {
        const qint64 schemaVersion = json::integer(object, QStringLiteral("schemaVersion"));
        const QString owner = json::string(object, QStringLiteral("owner"));
        const QString version = json::string(object, QStringLiteral("version"));
        const QString assembly = json::string(object, QStringLiteral("assembly"));
        const QString referenceRelease = json::string(object, QStringLiteral("referenceRelease"));
        const QString controlProtein = json::string(object, QStringLiteral("controlProtein"));
        const bool validated = json::boolean(object, QStringLiteral("validated"));
        return schemaVersion == 1 && owner == ManagedToolOwnedRoot::ownerIdentifier && version == u"116.2"
            && assembly == u"GRCh38" && referenceRelease == u"MANE.GRCh38.v1.5"
            && controlProtein == u"ENSP00000365198.2" && validated;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

// The upstream script: a plain executable, or the link conda makes to the
// versioned script inside the same installation.
bool hasValidUpstreamExecutable(const QString& script, const QString& root)
{
    const QString rootPath = resolved(root);
    if (!fq::isStrictlyBelow(resolved(script), rootPath))
        return false;
    const std::optional<fq::ItemInfo> info = fq::entryInfo(script);
    if (!info)
        return false;
    if (!info->symbolicLink)
        return regularNonEmpty(script) && fq::isExecutableFile(script);
    if (fq::symbolicLinkDestination(script) != QStringLiteral("../share/ensembl-vep-116.2-0/vep"))
        return false;
    const QString expected = fq::appending(root, QStringLiteral("vep-env/share/ensembl-vep-116.2-0/vep"));
    return fq::isStrictlyBelow(resolved(expected), rootPath) && resolved(script) == resolved(expected)
        && regularNonEmpty(expected) && fq::isExecutableFile(expected);
}

} // namespace

QString nativeDBFileModule()
{
#if defined(__aarch64__)
    return QStringLiteral("perl-overlay/lib/perl5/aarch64-linux-thread-multi/auto/DB_File/DB_File.so");
#else
    return QStringLiteral("perl-overlay/lib/perl5/x86_64-linux-thread-multi/auto/DB_File/DB_File.so");
#endif
}

QString directory(const QString& toolsRoot)
{
    return fq::appending(toolsRoot, QStringLiteral("VEP"));
}

std::optional<QString> executable(const QString& toolsRoot)
{
    const QString root = directory(toolsRoot);
    if (!ManagedToolOwnedRoot::isValid(root, toolsRoot, QStringLiteral("VEP"), QStringLiteral("vep")))
        return std::nullopt;
    if (!readinessMarkerIsValid(root))
        return std::nullopt;
    const QString launcher = fq::appending(root, QStringLiteral("vep"));
    const QString perl = fq::appending(root, QStringLiteral("vep-env/bin/perl"));
    const QString adapter = fq::appending(root, QStringLiteral("vep_gtf_offline.pl"));
    for (const QString& file : {launcher, perl, adapter, fq::appending(root, nativeDBFileModule())})
        if (!regularOwnedFile(file, root))
            return std::nullopt;
    for (const QString& file : {launcher, perl, adapter})
        if (!fq::isExecutableFile(file))
            return std::nullopt;
    if (!hasValidUpstreamExecutable(fq::appending(root, QStringLiteral("vep-env/bin/vep")), root))
        return std::nullopt;
    if (fq::isSymbolicLink(launcher))
        return std::nullopt;
    return launcher;
}

} // namespace veltor::VEPManagedTool

#include "Services/QualityControl/SomalierManagedTool.h"

#include "Platform/FileQueries.h"

#include <QRegularExpression>

namespace veltor::SomalierManagedTool {

namespace fq = FileQueries;

std::optional<QString> managedCondaRoot(const QString& executable)
{
    const QString path = fq::standardized(executable);
    const QString bin = fq::parentPath(path);
    const QString conda = fq::parentPath(bin);
    if (fq::lastComponent(path) != u"somalier" || fq::lastComponent(bin) != u"bin"
        || fq::lastComponent(conda) != u"conda")
        return std::nullopt;
    return conda;
}

bool isManagedInstallation(const QString& executable)
{
    if (!fq::isExecutableFile(executable))
        return false;
    const std::optional<QString> prefix = managedCondaRoot(executable);
    if (!prefix)
        return false;
    const QString meta = fq::appending(*prefix, QStringLiteral("conda-meta"));
    const std::optional<QStringList> names = fq::directoryEntries(meta, false);
    if (!names)
        return false;
    for (const QString& name : *names) {
        if (!name.startsWith(QStringLiteral("somalier-")) || !name.endsWith(QStringLiteral(".json")))
            continue;
        const std::optional<fq::ItemInfo> info = fq::entryInfo(fq::appending(meta, name));
        if (info && info->regularFile)
            return true;
    }
    return false;
}

std::optional<QString> version(const ProcessRunner::Result& result)
{
    if (!result.isSuccess() || result.outputTruncated)
        return std::nullopt;
    static const QRegularExpression line(
        QStringLiteral(R"((?im)^somalier version:[ \t]*([0-9]+(?:\.[0-9]+)+(?:[-+][A-Za-z0-9._-]+)?)[ \t]*$)"));
    const QRegularExpressionMatch match = line.match(result.combined());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace veltor::SomalierManagedTool

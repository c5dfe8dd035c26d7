#include "Models/VeltorBuild.h"

namespace veltor {

std::optional<QString> ploidyFlag(VeltorBuild build)
{
    switch (build) {
    case VeltorBuild::hg38: return QStringLiteral("GRCh38");
    case VeltorBuild::hg19:
    case VeltorBuild::hs37d5: return QStringLiteral("GRCh37");
    case VeltorBuild::unknown: break;
    }
    return std::nullopt;
}

QStringList fileTokens(VeltorBuild build)
{
    switch (build) {
    case VeltorBuild::hg38:
        return {QStringLiteral("hg38"), QStringLiteral("GRCh38"), QStringLiteral("b38"), QStringLiteral("38")};
    case VeltorBuild::hg19:
    case VeltorBuild::hs37d5:
        return {QStringLiteral("hg19"), QStringLiteral("GRCh37"), QStringLiteral("b37"), QStringLiteral("37"),
                QStringLiteral("hs37")};
    case VeltorBuild::unknown: break;
    }
    return {};
}

std::optional<VeltorBuild> inferBuildFromPanelFilename(QStringView filename)
{
    const QString name = filename.toString().toLower();
    for (const char* token : {"hg38", "grch38", "b38"})
        if (name.contains(QLatin1StringView(token)))
            return VeltorBuild::hg38;
    for (const char* token : {"hg19", "grch37", "b37", "hs37"})
        if (name.contains(QLatin1StringView(token)))
            return VeltorBuild::hg19;
    return std::nullopt;
}

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace veltor {

// The reference assembly an alignment file, a panel or an analysis refers to.
// The raw value doubles as the display label.
enum class VeltorBuild { hg38, hg19, hs37d5, unknown };

template <> struct EnumCases<VeltorBuild> {
    static constexpr std::array values{
        std::pair{VeltorBuild::hg38, std::string_view("hg38 / GRCh38")},
        std::pair{VeltorBuild::hg19, std::string_view("hg19 / GRCh37")},
        std::pair{VeltorBuild::hs37d5, std::string_view("hs37d5")},
        std::pair{VeltorBuild::unknown, std::string_view("Unbekannt")},
    };
};

inline size_t qHash(VeltorBuild build, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(build), seed);
}

// The assembly name the variant caller's "--ploidy" option takes for this build,
// so the sex chromosomes are called with the right ploidy; none for unknown.
std::optional<QString> ploidyFlag(VeltorBuild build);

// The file-name fragments by which the panel finder recognises a panel of this build.
QStringList fileTokens(VeltorBuild build);

// The build a panel file name names, by case-insensitive tokens: any 38 token
// gives hg38 (tested first), else any 37 token gives hg19 (never hs37d5), else none.
std::optional<VeltorBuild> inferBuildFromPanelFilename(QStringView filename);

} // namespace veltor

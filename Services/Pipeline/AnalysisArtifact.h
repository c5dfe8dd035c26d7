#pragma once

#include "Services/Core/EnumCoding.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace veltor {

// An analysis result found for the current sample, as the analysis screen and
// the report input detection show it.
struct AnalysisArtifact {
    // Which analysis produced the file.
    enum class Kind {
        aldyPGx,
        kildaLPA,
        expansionHunter,
        kirT1K,
        haplogrep,
        ebvVCF,
        polygenicScore,
        telomere,
        verifyBamID2,
        other,
    };

    // Which report chapter uses the file.
    enum class ReportRole {
        pharmacogenetics,
        lpa,
        repeatExpansion,
        kirT1K,
        haplogrep,
        ebv,
        polygenicScore,
        telomere,
        verifyBamID2,
        medicalGenomics,
    };

    // Whether the result still belongs to the current input. The interface
    // labels it with "analysis.result.freshness." + the raw value.
    enum class Freshness {
        current,
        stale,
        foreign,
        missingSidecar,
        unknown,
    };

    Kind kind = Kind::other;
    QString path{};
    std::optional<QString> sampleID{};
    std::optional<QString> sourcePath{};
    std::optional<QDateTime> createdAt{};
    std::optional<QString> sidecarPath{};
    std::optional<ReportRole> reportRole{};
    Freshness freshness = Freshness::unknown;

    bool operator==(const AnalysisArtifact&) const = default;

    // "Sample ID: <id> · <source file name> · Sidecar: <sidecar file name>",
    // made of the parts that are present; none when none is.
    std::optional<QString> provenanceSummary() const;

    // The localisation key of a freshness label.
    static QString freshnessLabelKey(Freshness freshness);
};

template <> struct EnumCases<AnalysisArtifact::Kind> {
    using K = AnalysisArtifact::Kind;
    static constexpr std::array values{
        std::pair{K::aldyPGx, std::string_view("aldyPGx")},
        std::pair{K::kildaLPA, std::string_view("kildaLPA")},
        std::pair{K::expansionHunter, std::string_view("expansionHunter")},
        std::pair{K::kirT1K, std::string_view("kirT1K")},
        std::pair{K::haplogrep, std::string_view("haplogrep")},
        std::pair{K::ebvVCF, std::string_view("ebvVCF")},
        std::pair{K::polygenicScore, std::string_view("polygenicScore")},
        std::pair{K::telomere, std::string_view("telomere")},
        std::pair{K::verifyBamID2, std::string_view("verifyBamID2")},
        std::pair{K::other, std::string_view("other")},
    };
};

template <> struct EnumCases<AnalysisArtifact::ReportRole> {
    using R = AnalysisArtifact::ReportRole;
    static constexpr std::array values{
        std::pair{R::pharmacogenetics, std::string_view("pharmacogenetics")},
        std::pair{R::lpa, std::string_view("lpa")},
        std::pair{R::repeatExpansion, std::string_view("repeatExpansion")},
        std::pair{R::kirT1K, std::string_view("kirT1K")},
        std::pair{R::haplogrep, std::string_view("haplogrep")},
        std::pair{R::ebv, std::string_view("ebv")},
        std::pair{R::polygenicScore, std::string_view("polygenicScore")},
        std::pair{R::telomere, std::string_view("telomere")},
        std::pair{R::verifyBamID2, std::string_view("verifyBamID2")},
        std::pair{R::medicalGenomics, std::string_view("medicalGenomics")},
    };
};

template <> struct EnumCases<AnalysisArtifact::Freshness> {
    using F = AnalysisArtifact::Freshness;
    static constexpr std::array values{
        std::pair{F::current, std::string_view("current")},
        std::pair{F::stale, std::string_view("stale")},
        std::pair{F::foreign, std::string_view("foreign")},
        std::pair{F::missingSidecar, std::string_view("missingSidecar")},
        std::pair{F::unknown, std::string_view("unknown")},
    };
};

} // namespace veltor

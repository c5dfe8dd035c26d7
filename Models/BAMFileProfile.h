#pragma once

#include "Models/ArtifactReuse.h"
#include "Models/BAMFile.h"
#include "Models/VeltorBuild.h"
#include "Services/Core/EnumCoding.h"

#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace veltor {

// What workflows need to know about the loaded alignment file: format, assembly,
// reference name, sequence count, capabilities and the assembly as recognised
// from contig lengths. A plain value; make() and workflowPreflight() are pure and
// may run on any thread.
struct BAMFileProfile {
    using ArtifactReuse = veltor::ArtifactReuse;

    // Raw values are the case names.
    enum class Capability { aligned, indexed, autosomes, xChromosome, yDNA, mtDNA, cramReference };
    enum class Confidence { high, medium, low };
    enum class Severity { warning, blocking };
    // The kinds of workflow a preflight can be asked for.
    enum class Workflow { microarrayExport, mtDNA, yDNA, hlaTyping, bamToCram, cramToBam };

    // The reference assembly recognised from the length of chromosome 1, helped
    // by the names of other contigs; evidenceDE says what the recognition rests on.
    struct ReferenceFingerprint {
        QString labelDE;
        VeltorBuild build = VeltorBuild::unknown;
        Confidence confidence = Confidence::low;
        QString evidenceDE;

        bool operator==(const ReferenceFingerprint&) const = default;
    };

    struct Issue {
        Severity severity = Severity::warning;
        QString messageDE;

        bool operator==(const Issue&) const = default;
    };

    struct Preflight {
        Workflow workflow = Workflow::microarrayExport;
        QList<Issue> issues; // in the order the checks found them

        bool operator==(const Preflight&) const = default;

        // The first blocking issue; the file is fit for the workflow when none.
        std::optional<Issue> blockingIssue() const;
        // Its message: while set, the analysis screen keeps the action disabled
        // and shows the message as the action's help text.
        std::optional<QString> actionDisabledReasonDE() const;
    };

    QString formatLabel; // "CRAM" or "BAM"
    VeltorBuild build = VeltorBuild::unknown;
    QString referenceVeltor; // never empty: "Unbekannt" when the file names none
    qint64 sequenceCount = 0;
    std::set<Capability> capabilities;
    ReferenceFingerprint referenceFingerprint;

    bool operator==(const BAMFileProfile&) const = default;

    bool has(Capability capability) const { return capabilities.contains(capability); }

    // Condenses a loaded file. Never fails; the file system is not touched.
    static BAMFileProfile make(const BAMFile& file);

    // Whether the file is fit for a workflow: German issues, warnings and
    // blocking ones, in the order of the workflow's checks.
    Preflight workflowPreflight(Workflow workflow) const;
};

template <> struct EnumCases<BAMFileProfile::Capability> {
    using C = BAMFileProfile::Capability;
    static constexpr std::array values{
        std::pair{C::aligned, std::string_view("aligned")},
        std::pair{C::indexed, std::string_view("indexed")},
        std::pair{C::autosomes, std::string_view("autosomes")},
        std::pair{C::xChromosome, std::string_view("xChromosome")},
        std::pair{C::yDNA, std::string_view("yDNA")},
        std::pair{C::mtDNA, std::string_view("mtDNA")},
        std::pair{C::cramReference, std::string_view("cramReference")},
    };
};

template <> struct EnumCases<BAMFileProfile::Confidence> {
    using C = BAMFileProfile::Confidence;
    static constexpr std::array values{
        std::pair{C::high, std::string_view("high")},
        std::pair{C::medium, std::string_view("medium")},
        std::pair{C::low, std::string_view("low")},
    };
};

template <> struct EnumCases<BAMFileProfile::Severity> {
    using S = BAMFileProfile::Severity;
    static constexpr std::array values{
        std::pair{S::warning, std::string_view("warning")},
        std::pair{S::blocking, std::string_view("blocking")},
    };
};

template <> struct EnumCases<BAMFileProfile::Workflow> {
    using W = BAMFileProfile::Workflow;
    static constexpr std::array values{
        std::pair{W::microarrayExport, std::string_view("microarrayExport")},
        std::pair{W::mtDNA, std::string_view("mtDNA")},
        std::pair{W::yDNA, std::string_view("yDNA")},
        std::pair{W::hlaTyping, std::string_view("hlaTyping")},
        std::pair{W::bamToCram, std::string_view("bamToCram")},
        std::pair{W::cramToBam, std::string_view("cramToBam")},
    };
};

} // namespace veltor

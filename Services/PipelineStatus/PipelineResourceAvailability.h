#pragma once

#include "Models/BAMFile.h"
#include "Models/PipelineStepType.h"
#include "Models/VeltorBuild.h"
#include "Models/WorkflowPreset.h"
#include "Services/Downloads/PanelDescriptor.h"
#include "Services/Liftover/LiftoverDirection.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace veltor {

// One reference assembly the workspace offers, as far as the readiness check needs it.
struct PipelineReferenceAssembly {
    QString name{};
    VeltorBuild build = VeltorBuild::unknown;
    QString url{}; // download location
    std::optional<QString> localFilename{};

    bool operator==(const PipelineReferenceAssembly&) const = default;
};

// What the live models know that decides whether resources are there. The
// application state fills one per check; nothing here is cached. Paths are local
// path texts. The function members are the answers of other models; an unset
// one counts as "not available".
struct PipelineResourceState {
    std::optional<QString> referenceLibraryPath{};
    std::optional<QString> customToolsPath{};
    ToolPaths tools{};
    std::optional<BAMFile> alignment{};           // the loaded alignment file
    bool hasFASTQ = false;                        // a first FASTQ file is chosen
    QList<PipelineReferenceAssembly> assemblies{}; // built-in first, then custom
    LiftoverDirection liftoverDirection = LiftoverDirection::hg38ToHg19;
    std::optional<QString> liftoverInputVCF{};
    std::optional<QString> chainFileHg38ToHg19{};
    std::optional<QString> chainFileHg19ToHg38{};
    std::optional<QString> hg19ReferenceFile{};
    std::optional<QString> hg38ReferenceFile{};
    bool hlaLaGraphInstalled = false;
    bool kraken2DatabaseInstalled = false;

    // "dbsnp"/"clinvar": the validated database's VCF, when ready.
    std::function<std::optional<QString>(const QString& key)> variantDatabaseFile{};
    // Whether the assembly's FASTA is installed; unset: `isAssemblyInstalled` below.
    std::function<bool(const PipelineReferenceAssembly&)> isAssemblyDownloaded{};
    // Whether the catalogue panel is among the installed panels.
    std::function<bool(const PanelDescriptor&)> isPanelInstalled{};
    // Whether a complete T1K installation is found; unset: the tool finder's
    // managed installs with the library and custom folders.
    std::function<bool(bool requiresCoordinates)> t1kInstallationComplete{};
};

namespace PipelineResourceAvailability {

// Exists, is not a folder, and its size is above zero (links followed).
bool isRegularNonEmptyFile(const std::optional<QString>& path);
// The assembly's FASTA (its local file name, else the URL's last component
// without ".gz") and its ".fai" are non-empty regular files, not links, in the library.
bool isAssemblyInstalled(const PipelineReferenceAssembly& assembly, const std::optional<QString>& libraryPath);
// Candidate FASTA names of a build in the reference library, in order.
QStringList referenceCandidates(VeltorBuild build);
// A usable reference FASTA for a build; see the checklist rules for `useLoadedBAM`.
std::optional<QString> resolvedReferenceForBuild(const PipelineResourceState& state, std::optional<VeltorBuild> build,
                                                 bool useLoadedBAM);
// The first assembly whose name equals the key, whose local file name begins
// with it, or whose name contains it.
std::optional<PipelineReferenceAssembly> referenceAssembly(const PipelineResourceState& state, const QString& key);
// The assembly of the alignment the workflow itself produces for `consumer`:
// FASTQ chosen, the preset names an assembly, and an enabled alignFASTQ comes
// before the first enabled consumer step.
std::optional<PipelineReferenceAssembly> producedAlignmentAssembly(const PipelineResourceState& state,
                                                                   const WorkflowPreset& preset, bool hasFASTQ,
                                                                   PipelineStepType consumer);
// Plain test of a reference key on the current state.
bool isReferenceAvailable(const PipelineResourceState& state, const QString& key);
// The same, looking ahead to the alignment the workflow produces for the
// microarray and ExpansionHunter references.
bool isReferenceAvailable(const PipelineResourceState& state, const QString& key, const WorkflowPreset& preset,
                          bool hasFASTQ);
bool isPanelAvailable(const PipelineResourceState& state, const QString& key);
QString referenceDisplayName(const QString& key);
// ExpansionHunter's reference for an alignment: its own usable reference file,
// else the first usable candidate of its build in the library.
std::optional<QString> expansionHunterReference(const BAMFile& alignment,
                                                const std::optional<QString>& referenceLibraryPath);

} // namespace PipelineResourceAvailability

} // namespace veltor

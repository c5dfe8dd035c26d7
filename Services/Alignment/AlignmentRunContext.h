#pragma once

#include "Services/Alignment/ComputeProfile.h"
#include "Services/Analysis/SampleQC/HardwareDetector.h"
#include "Services/Analysis/SampleQC/SequencerInfo.h"
#include "Services/Process/ExecutionResourceBudget.h"
#include "Services/Process/ResourceProfile.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QString>

#include <optional>

namespace veltor {

// The alignment preferences of one alignment, taken once when it starts, so a
// change in the settings during the run or before a retry does not reach it.
struct AlignmentRunPreferences {
    QString pipelineAligner = QStringLiteral("bwa");      // "minimap2" selects minimap2, anything else bwa mem
    QString pipelineSorter = QStringLiteral("samtools");  // carried along; sorting is always samtools sort
    QString pipelineMarkdup = QStringLiteral("samtools"); // "picard" selects picard MarkDuplicates
    bool bwaMarkSecondary = false;
    bool fastqTrimEnabled = true;
    ResourceProfile resourceProfile = ResourceProfile::automatic;
    bool alertSoundEnabled = false;

    bool usesMinimap2() const { return pipelineAligner == QStringLiteral("minimap2"); }
    bool usesPicard() const { return pipelineMarkdup == QStringLiteral("picard"); }

    bool operator==(const AlignmentRunPreferences&) const = default;
};

// The machine's resources for one attempt, measured once before its tools start.
struct AlignmentRunResources {
    HardwareInfo hw;
    ComputeProfile computeProfile;
    int safeThreads = 1;    // alignment threads
    int sortMemMB = 128;    // samtools sort memory per sort thread
    int fixmateThreads = 1; // samtools fixmate threads
    int javaHeapGB = 1;     // picard's maximum heap

    // Measures the machine now for sorting in `tempDirectory` (the hardware is
    // detected anew for every attempt). A manual count below 1 means automatic.
    static AlignmentRunResources capture(const QString& tempDirectory, const AlignmentRunPreferences& preferences,
                                         std::optional<int> manualThreadOverride);
    // The sizing rules on given measurements.
    static AlignmentRunResources derive(const HardwareInfo& hw, const ExecutionResourceBudget& budget,
                                        std::optional<int> manualThreadOverride);
};

// fastp streaming its trimmed reads straight into the aligner.
struct FastpStreamingContext {
    QString fastp;
    QString r1;
    QString r2;
    QString htmlReport;
    QString jsonReport;
    int threads = 1;
};

// Everything the streaming execution of alignment, mate fixing, sorting and
// duplicate marking reads. Paths are absolute file-system paths.
struct AlignmentExecutionContext {
    AlignmentRunPreferences prefs;
    std::optional<ToolPaths> toolPaths; // minimap2, java and the picard jar are read from it
    QString bwa;
    QString samtools;
    QString refFile;
    QString effectiveR1;
    std::optional<QString> effectiveR2; // absent for single-end reads
    std::optional<FastpStreamingContext> fastpStream;
    QString tempDir;
    HardwareInfo hw;
    ComputeProfile computeProfile;
    int safeThreads = 1;
    int sortMemMB = 128;
    QString cpu;      // safeThreads in decimal
    QString fixmateT; // the fixmate threads in decimal
    int javaHeapGB = 1;
    QString outDir;
    QString base;
    QString outBAM;        // base + ".markdup.bam" in outDir
    QString markdupReport; // base + "_markdup.txt" in outDir
    QString rg;            // the read-group line, "\t" written as backslash and t
    QString runNamespace;  // short, file-name safe, unique per run and attempt

    // Copies the resource numbers (and their decimal texts) into the context.
    void applyResources(const AlignmentRunResources& resources);
};

// What the streaming execution hands back.
struct AlignmentExecutionResult {
    QString sortTmp;    // the sort chunks' path prefix
    QString workingBAM; // also after the file was removed on failure
    SequencerInfo seqInfo;
};

namespace AlignmentRunNaming {

// "@RG\tID:<base>\tSM:<base>\tPL:ILLUMINA\tLB:<base>\tPU:<base>" with literal
// backslash-t pairs, which the aligner turns into tabs.
QString readGroupLine(const QString& base);
// Eight lower-case hex digits, fresh for every call.
QString newRunNamespace();

} // namespace AlignmentRunNaming
} // namespace veltor

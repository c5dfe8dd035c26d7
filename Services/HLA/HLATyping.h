#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Suite/Foundation/ToolPaths.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace veltor {

class ChildProcess;

// One HLA*LA typing job.
struct HLATypingRequest {
    QString bam;
    QString outputDirectory;
    QString workingDirectory;
    QString referenceLibrary;
    QString hlaLaExecutable;
    ToolPaths toolPaths;
    std::optional<QString> condaBase;
    int threads = 1;
    std::optional<QString> displaySampleIDOverride;

    static HLATypingRequest fromBAM(const QString& bam, const QString& outputDirectory, const QString& workingDirectory,
                                    const QString& referenceLibrary, const QString& hlaLaExecutable,
                                    const ToolPaths& toolPaths, const std::optional<QString>& condaBase, int threads,
                                    const std::optional<QString>& displaySampleID);

    // The alignment file's sample name made safe for HLA*LA.
    QString sampleID() const;

    // Where a report looks for an existing HLA*LA result, in this order:
    // <output>/<sampleID>_R1_bestguess.txt, <output>/<sampleID>/hla/R1_bestguess.txt
    // and <output>/<HLA*LA name of the BAM>/hla/R1_bestguess.txt. `sampleID` is
    // used as given; the list always has three entries, equal ones included.
    static QStringList reportBestguessCandidates(const QString& outputDirectory, const QString& sampleID,
                                                 const QString& bamPath);
};

// Where HLA*LA and its typing graph live for a request.
struct HLATypingRuntimePaths {
    explicit HLATypingRuntimePaths(const HLATypingRequest& request);

    QString hlaLaRoot;      // the executable's folder, or its parent when that is "bin"
    QString graphDirectory; // <root>/graphs
    QString graphName;      // "PRG_MHC_GRCh38_withIMGT"
    QString graphLink;      // <graphDirectory>/<graphName>
    QString graphSource;    // <reference library>/HLA-LA_PRG/<graphName>
    QString hlaBinary;      // <root>/bin/HLA-LA
};

struct HLATypingResult {
    QString sampleID;
    QString bestguessFile;
    QString rawBestguessText;
    QString summaryFile;
    std::optional<QString> htmlReport;
    std::optional<QString> pdfReport;
};

namespace HLATypingService {

// The graph folder holds a regular, non-empty "serializedGRAPH".
bool isGraphIndexed(const QString& graphFolder);
// Where HLA*LA leaves its best guess for a request:
// <working folder>/<sample>/hla/R1_bestguess.txt.
QString bestguessPath(const HLATypingRequest& request);
// Copies the best guess into the output folder as "<sample>_R1_bestguess.txt"
// and writes the summary "<sample>_HLA_typing.txt". Throws VeltorError
// validationFailed when the file is missing or has no genotype line, or the
// write error.
HLATypingResult finalizeResult(const HLATypingRequest& request, const QDateTime& generatedAt);

} // namespace HLATypingService

// Graph preparation and typing with HLA*LA as one blocking run.
struct HLATypingPipelineStep {
    struct Completed {
        QStringList resultFiles;
    };
    struct Skipped {
        QString reason;
    };
    struct Failed {
        std::exception_ptr error;
    };
    struct Cancelled {};
    using Outcome = std::variant<Completed, Skipped, Failed, Cancelled>;

    HLATypingRequest request;
    std::optional<QString> customBioToolsDirectory;
    std::optional<QMap<QString, QString>> environment;
    std::function<void(const std::shared_ptr<ChildProcess>&)> processRef;
    std::function<void(const QString&)> onLine;
    bool shouldPrepareGraph = false;
    bool shouldRunTyping = true;
    int stepNumber = 1;
    QString label;

    // Never throws. Call off the GUI thread; `token` stops a running tool, and
    // a failure after it was cancelled counts as the cancel.
    Outcome run(const CancellationToken& token) const;
};

} // namespace veltor

#include "Services/HLA/HLATyping.h"

#include "Models/VeltorError.h"
#include "Platform/FileQueries.h"
#include "Services/Analysis/SampleQC/SampleIDResolver.h"
#include "Services/Core/Error.h"
#include "Services/HLA/HLALAAdapter.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltor {

HLATypingRequest HLATypingRequest::fromBAM(const QString& bam, const QString& outputDirectory,
                                           const QString& workingDirectory, const QString& referenceLibrary,
                                           const QString& hlaLaExecutable, const ToolPaths& toolPaths,
                                           const std::optional<QString>& condaBase, int threads,
                                           const std::optional<QString>& displaySampleID)
{
    return HLATypingRequest{bam,       outputDirectory, workingDirectory,     referenceLibrary, hlaLaExecutable,
                            toolPaths, condaBase,       std::max(1, threads), displaySampleID};
}

QString HLATypingRequest::sampleID() const
{
    return SampleIDResolver::sanitizeForHLALA(SampleIDResolver::fromBAM(bam));
}

QStringList HLATypingRequest::reportBestguessCandidates(const QString& outputDirectory, const QString& sampleID,
                                                        const QString& bamPath)
{
    const QString bestguess = QStringLiteral("hla/R1_bestguess.txt");
    return {FileQueries::appending(outputDirectory, sampleID + QStringLiteral("_R1_bestguess.txt")),
            FileQueries::appending(FileQueries::appending(outputDirectory, sampleID), bestguess),
            FileQueries::appending(FileQueries::appending(outputDirectory, SampleIDResolver::hlaLaSampleID(bamPath)),
                                   bestguess)};
}

HLATypingRuntimePaths::HLATypingRuntimePaths(const HLATypingRequest& request)
    : hlaLaRoot(HLALAAdapter::installRoot(request.hlaLaExecutable))
    , graphDirectory(hlaLaRoot + QStringLiteral("/graphs"))
    , graphName(QStringLiteral("PRG_MHC_GRCh38_withIMGT"))
    , graphLink(graphDirectory + u'/' + graphName)
    , graphSource(request.referenceLibrary + QStringLiteral("/HLA-LA_PRG/") + graphName)
    , hlaBinary(hlaLaRoot + QStringLiteral("/bin/HLA-LA"))
{}

QMap<QString, QString> HLALAAdapter::runtimeEnvironment(const QString& installDir, const QMap<QString, QString>& base)
{
    QMap<QString, QString> environment = base;
    const QString libraries = installDir + QStringLiteral("/runtime/lib");
    const QString existing = base.value(QStringLiteral("LD_LIBRARY_PATH"));
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), existing.isEmpty() ? libraries : libraries + u':' + existing);
    return environment;
}

namespace HLATypingService {

bool isGraphIndexed(const QString& graphFolder)
{
    const QFileInfo graph(graphFolder + QStringLiteral("/serializedGRAPH"));
    return graph.isFile() && !graph.isSymLink() && graph.size() > 0;
}

QString bestguessPath(const HLATypingRequest& request)
{
    return request.workingDirectory + u'/' + request.sampleID() + QStringLiteral("/hla/R1_bestguess.txt");
}

HLATypingResult finalizeResult(const HLATypingRequest& request, const QDateTime& generatedAt)
{
    const QString source = bestguessPath(request);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw VeltorError(
            VeltorError::ValidationFailed{QStringLiteral("HLA*LA hat kein Ergebnis geschrieben: %1").arg(source)});
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);

    // Genotype lines: locus, chromosome, allele, ... after the header line.
    QStringList genotypes;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].trimmed().split(u'\t');
        if (fields.size() >= 3 && !fields[0].isEmpty() && !fields[2].isEmpty())
            genotypes << fields[0] + QStringLiteral("\t") + fields[2];
    }
    if (genotypes.isEmpty())
        throw VeltorError(VeltorError::ValidationFailed{
            QStringLiteral("HLA*LA-Ergebnis enthält keine Genotyp-Zeilen: %1").arg(source)});

    // The name prefixes files in the output folder: never let it name a path.
    QString sample = request.displaySampleIDOverride
        ? SampleIDResolver::sanitizeOverride(*request.displaySampleIDOverride)
        : QString();
    if (sample.isEmpty() || sample == QStringLiteral(".") || sample == QStringLiteral(".."))
        sample = request.sampleID();
    HLATypingResult result;
    result.sampleID = sample;
    result.rawBestguessText = text;
    result.bestguessFile = request.outputDirectory + u'/' + sample + QStringLiteral("_R1_bestguess.txt");
    result.summaryFile = request.outputDirectory + u'/' + sample + QStringLiteral("_HLA_typing.txt");
    VeltorRuntime::writeAtomically(bytes, result.bestguessFile);
    QString summary = QStringLiteral("HLA-Typisierung (HLA*LA)\nProbe: %1\nErstellt: %2\n\nLocus\tAllel\n")
                          .arg(sample, generatedAt.toUTC().toString(Qt::ISODate));
    summary += genotypes.join(u'\n') + u'\n';
    VeltorRuntime::writeAtomically(summary.toUtf8(), result.summaryFile);
    return result;
}

} // namespace HLATypingService

namespace {

// Points the install's graph entry at the reference library's graph. A real
// folder already there is left alone; only a link (or nothing) is replaced.
void linkGraph(const HLATypingRuntimePaths& paths)
{
    if (!QDir().mkpath(paths.graphDirectory))
        throw VeltorError(VeltorError::ValidationFailed{
            QStringLiteral("HLA*LA-Graphordner nicht anlegbar: %1").arg(paths.graphDirectory)});
    const QFileInfo link(paths.graphLink);
    if (link.isSymLink()) {
        if (link.symLinkTarget() == QFileInfo(paths.graphSource).absoluteFilePath())
            return;
        QFile::remove(paths.graphLink);
    } else if (link.exists()) {
        return;
    }
    if (!QFile::link(paths.graphSource, paths.graphLink))
        throw VeltorError(
            VeltorError::ValidationFailed{QStringLiteral("HLA*LA-Graph nicht verknüpfbar: %1").arg(paths.graphLink)});
}

void runTool(const QStringList& command, const CancellationToken& token, const HLATypingPipelineStep& step,
             const QString& workingDirectory)
{
    ProcessRunner::Options options;
    options.workingDirectory = workingDirectory;
    if (step.environment)
        options.environment = *step.environment;
    options.processRef = step.processRef;
    options.onLine = step.onLine;
    ProcessRunner::Result result;
    try {
        result = ProcessRunner::run(command, token, options);
    } catch (...) {
        std::rethrow_exception(ProcessRunner::mapRunError(std::current_exception(), command.value(0)));
    }
    ProcessRunner::validateExitCode(result, ProcessRunner::commandString(command));
}

} // namespace

HLATypingPipelineStep::Outcome HLATypingPipelineStep::run(const CancellationToken& token) const
{
    const HLATypingRuntimePaths paths(request);
    try {
        if (!shouldPrepareGraph && !shouldRunTyping)
            return Skipped{QStringLiteral("weder Graph-Vorbereitung noch Typisierung angefordert")};
        token.throwIfCancelled();
        if (shouldPrepareGraph)
            runTool({paths.hlaBinary, QStringLiteral("--action"), QStringLiteral("prepareGraph"),
                     QStringLiteral("--PRG_graph_dir"), paths.graphSource},
                    token, *this, request.workingDirectory);
        if (shouldRunTyping) {
            linkGraph(paths);
            runTool({request.hlaLaExecutable, QStringLiteral("--BAM"), request.bam, QStringLiteral("--graph"),
                     paths.graphName, QStringLiteral("--sampleID"), request.sampleID(), QStringLiteral("--maxThreads"),
                     QString::number(request.threads), QStringLiteral("--workingDir"), request.workingDirectory},
                    token, *this, request.workingDirectory);
        }
        QStringList files;
        if (shouldRunTyping) {
            const QString bestguess = HLATypingService::bestguessPath(request);
            if (!QFileInfo(bestguess).isFile())
                throw VeltorError(VeltorError::ValidationFailed{
                    QStringLiteral("HLA*LA hat kein Ergebnis geschrieben: %1").arg(bestguess)});
            files << bestguess;
        }
        return Completed{files};
    } catch (const CancellationError&) {
        return Cancelled{};
    } catch (...) {
        if (isCancellation(std::current_exception()) || token.isCancelled())
            return Cancelled{};
        return Failed{std::current_exception()};
    }
}

} // namespace veltor

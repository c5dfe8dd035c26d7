#include "Services/VariantCalling/EBV/KrakenBrackenClassification.h"

#include "Platform/FileQueries.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Pipeline/VCFCommandBuilder.h"
#include "Services/Runtime/FileError.h"
#include "Services/VariantCalling/EBV/KrakenBrackenResultValidator.h"

#include <QDir>

#include <algorithm>
#include <memory>

namespace veltor::KrakenBrackenClassification {

namespace {

namespace validator = KrakenBrackenResultValidator;

const QString krakenNotRun = QStringLiteral("übersprungen: Kraken2 wurde nicht ausgeführt");
const QString krakenFailedForBracken = QStringLiteral("übersprungen: Kraken2 fehlgeschlagen");

QString first200(const QString& text)
{
    return text.left(200);
}

// The working folder of one call; removed on every way out that returns no
// report, handed to the caller otherwise.
class WorkingFolder {
public:
    explicit WorkingFolder(QString path) : m_path(std::move(path)) {}
    ~WorkingFolder()
    {
        if (!m_kept)
            QDir(m_path).removeRecursively();
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    QString file(const QString& name) const { return QDir(m_path).filePath(name); }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

int threadCount(const Request& request)
{
    return std::max(1, request.threads ? request.threads() : 1);
}

Result withReport(WorkingFolder& folder, const QString& report, QString krakenStatus, QString brackenStatus,
                  std::optional<QString> bracken = std::nullopt)
{
    folder.keep();
    return {report, std::move(bracken), std::move(krakenStatus), std::move(brackenStatus)};
}

// Steps 5 to 14: everything between the working folder and the outcome.
Result classify(const Request& request, const QString& kraken2, const QString& database, WorkingFolder& folder,
                const ToolRunner& runTool, const CancellationCheck& checkCancelled, const LogLine& log)
{
    const QString fastq = folder.file(QStringLiteral("reads.fastq"));
    const QString perRead = folder.file(QStringLiteral("kraken.output.txt"));
    const QString report = folder.file(QStringLiteral("kraken.report.txt"));
    const QString table = folder.file(QStringLiteral("bracken.tsv"));

    const auto runChecked = [&](const PipelineCommand& command) {
        log(QStringLiteral("$ ") + ProcessRunner::commandString(command.arguments));
        ProcessRunner::Result result = runTool(command);
        checkCancelled();
        return result;
    };

    const ProcessRunner::Result extraction = runChecked(VCFCommandBuilder::ebvReadFastqCommand(
        request.samtools, request.alignment, request.reference, request.contig, fastq, threadCount(request)));
    if (!extraction.isSuccess()) {
        log(QStringLiteral("⚠️ EBV-Read-Extraktion für Kraken2 fehlgeschlagen: ")
            + first200(extraction.stderrText));
        return {std::nullopt, std::nullopt, QStringLiteral("fehlgeschlagen: EBV-Reads konnten nicht extrahiert werden"),
                krakenFailedForBracken};
    }

    const ProcessRunner::Result classification = runChecked(VCFCommandBuilder::kraken2ClassificationCommand(
        kraken2, database, fastq, perRead, report, threadCount(request)));
    if (!classification.isSuccess()) {
        log(QStringLiteral("⚠️ Kraken2 EBV-Klassifikation fehlgeschlagen: ") + first200(classification.stderrText));
        return {std::nullopt, std::nullopt, QStringLiteral("fehlgeschlagen: ") + first200(classification.stderrText),
                krakenFailedForBracken};
    }

    const std::optional<FileQueries::ItemInfo> reportInfo = FileQueries::itemInfo(report);
    if (!reportInfo || !reportInfo->regularFile || reportInfo->size <= 0) {
        log(QStringLiteral("⚠️ Kraken2-Report ist leer oder fehlt; keine auswertbare Klassifikation."));
        return {std::nullopt, std::nullopt, QStringLiteral("fehlgeschlagen: Kraken2-Report ist leer oder fehlt"),
                QStringLiteral("übersprungen: Kraken2-Report ist leer")};
    }
    const std::optional<std::int64_t> classified = validator::classifiedReadCountOfFile(report);
    if (!classified)
        throw FileError(FileError::Code::fileReadCorruptFile, report);
    if (*classified == 0) {
        log(QStringLiteral("ℹ️ Bracken übersprungen: Kraken2-Report enthält keine klassifizierten Reads; alle "
                           "EBV-extrahierten Reads sind unclassified."));
        return withReport(folder, report, QStringLiteral("ausgeführt: keine klassifizierten Reads"),
                          QStringLiteral("übersprungen: Kraken2-Report enthält keine klassifizierten Reads"));
    }

    if (!request.bracken || request.bracken->isEmpty()) {
        log(QStringLiteral(
            "ℹ️ Bracken übersprungen: Bracken ist nicht installiert; Kraken2-Report wurde trotzdem erstellt."));
        return withReport(folder, report, Status::done, QStringLiteral("übersprungen: Bracken ist nicht installiert"));
    }

    const std::optional<std::int64_t> readLength = validator::observedReadLengthOfFile(fastq);
    if (!readLength)
        return withReport(folder, report, Status::done,
                          QStringLiteral("übersprungen: Readlänge konnte nicht bestimmt werden"));
    const QString length = QString::number(*readLength);
    const QString distributionName = QStringLiteral("database") + length + QStringLiteral("mers.kmer_distrib");
    const std::optional<FileQueries::ItemInfo> distribution =
        FileQueries::itemInfo(QDir(database).filePath(distributionName));
    if (!distribution || !distribution->regularFile || distribution->size <= 0) {
        log(QStringLiteral("ℹ️ Bracken übersprungen: ") + distributionName
            + QStringLiteral(" fehlt. Die Datenbank muss für Readlänge ") + length
            + QStringLiteral(" mit bracken-build vorbereitet werden."));
        return withReport(folder, report, Status::done,
                          QStringLiteral("übersprungen: Bracken-Datenbank für Readlänge ") + length
                              + QStringLiteral(" fehlt"));
    }

    log(QStringLiteral("Bracken: häufigste Readlänge der ersten bis zu 1000 Reads = ") + length
        + QStringLiteral(" bp; Schätzung bei variablen Readlängen."));
    const ProcessRunner::Result estimate = runChecked(VCFCommandBuilder::brackenEstimateCommand(
        *request.bracken, database, report, table, *readLength, QStringLiteral("S")));
    if (!estimate.isSuccess()) {
        log(QStringLiteral("⚠️ Bracken EBV-Abundanzschätzung fehlgeschlagen: ") + first200(estimate.stderrText));
        return withReport(folder, report, Status::done,
                          QStringLiteral("fehlgeschlagen: ") + first200(estimate.stderrText));
    }
    if (!validator::isValidBrackenFile(table))
        return withReport(folder, report, Status::done,
                          QStringLiteral("fehlgeschlagen: Bracken-Ergebnis fehlt oder ist ungültig"));
    return withReport(folder, report, Status::done, Status::done, table);
}

} // namespace

std::optional<QString> Result::workingFolder() const
{
    if (krakenReport)
        return FileQueries::parentPath(*krakenReport);
    if (brackenOutput)
        return FileQueries::parentPath(*brackenOutput);
    return std::nullopt;
}

Result run(const Request& request, const ToolRunner& runTool, const CancellationCheck& checkCancelled,
           const LogLine& log)
{
    if (!request.kraken2 || request.kraken2->isEmpty()) {
        log(QStringLiteral("ℹ️ Kraken2 übersprungen: Tool fehlt."));
        return {std::nullopt, std::nullopt, QStringLiteral("übersprungen: Kraken2 ist nicht installiert"),
                krakenNotRun};
    }
    if (!request.database) {
        log(QStringLiteral("ℹ️ Kraken2 übersprungen: KRAKEN2_DB/Referenzdatenbank fehlt."));
        return {std::nullopt, std::nullopt,
                QStringLiteral("übersprungen: keine Kraken2-Datenbank gefunden (KRAKEN2_DB oder "
                               "Referenzbibliothek/Kraken2*)"),
                krakenNotRun};
    }
    std::unique_ptr<WorkingFolder> folder;
    try {
        checkCancelled();
        folder = std::make_unique<WorkingFolder>(PipelineWorkingDirectory::prepare(
            request.tempDirectory, request.stem, QStringLiteral("ebv-classification")));
        return classify(request, *request.kraken2, *request.database, *folder, runTool, checkCancelled, log);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        folder.reset(); // nothing kept: a throw never returns a report
        if (isCancellation(error))
            return {std::nullopt, std::nullopt, Status::cancelled, Status::cancelled};
        const QString description = describeError(error);
        log(QStringLiteral("⚠️ Kraken2/Bracken EBV-Klassifikation übersprungen: ") + description);
        return {std::nullopt, std::nullopt, QStringLiteral("fehlgeschlagen: ") + description, krakenFailedForBracken};
    }
}

bool isValidDatabaseFolder(const QString& folder)
{
    if (folder.isEmpty() || FileQueries::isSymbolicLink(folder))
        return false;
    const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(folder);
    if (!info || !info->directory)
        return false;
    for (const char* name : {"hash.k2d", "opts.k2d", "taxo.k2d"}) {
        const std::optional<FileQueries::ItemInfo> file =
            FileQueries::itemInfo(FileQueries::appending(folder, QString::fromLatin1(name)));
        if (!file || !file->regularFile || file->size <= 0)
            return false;
    }
    return true;
}

std::optional<QString> databaseFolder(const std::optional<QString>& environmentValue,
                                      const std::optional<QString>& referenceLibrary)
{
    if (environmentValue) {
        if (isValidDatabaseFolder(*environmentValue))
            return *environmentValue;
        return std::nullopt;
    }
    if (!referenceLibrary || referenceLibrary->isEmpty())
        return std::nullopt;
    static const char* const names[] = {"Kraken2", "Kraken2DB", "kraken2", "kraken_db", "viral_kraken2"};
    for (const QString& base :
         {FileQueries::appending(*referenceLibrary, QStringLiteral("Kraken2")), *referenceLibrary}) {
        for (const char* name : names) {
            const QString candidate = FileQueries::appending(base, QString::fromLatin1(name));
            if (isValidDatabaseFolder(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace veltor::KrakenBrackenClassification

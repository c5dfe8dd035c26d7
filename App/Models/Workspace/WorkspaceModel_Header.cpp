#include "App/Models/Workspace/WorkspaceModel.h"

#include "App/Models/LogModel.h"
#include "Services/Alignment/BAMReferenceAutoSelection.h"
#include "Services/Alignment/SAMHeaderParser.h"

namespace veltor {

void WorkspaceModel::parseHeader(const QString& header, BAMFile& into)
{
    const SAMHeaderSummary summary = SAMHeaderParser::parse(header);
    into.useChrPrefix = summary.useChrPrefix;
    into.sequenceCount = summary.sequenceCount();
    into.isAligned = summary.isAligned;
    into.build = summary.build;
    into.referenceVeltor = summary.referenceLabel;
    if (!summary.isAligned)
        return; // nothing to match a reference against, nothing worth a log line
    if (summary.mtName)
        into.mtName = *summary.mtName;

    if (m_log) {
        logAlignmentFileLine(QStringLiteral("Header: %1 Chromosomen, chr-Prefix: %2, MT: %3, Build: %4")
                                 .arg(summary.sequenceCount())
                                 .arg(summary.useChrPrefix ? QStringLiteral("true") : QStringLiteral("false"),
                                      into.mtName, summary.referenceLabel));
    }
    if (!m_referenceLibraryPath)
        return;
    const std::optional<QString> reference = BAMReferenceAutoSelection::select(
        summary.build, summary.useChrPrefix, summary.contigLengths, *m_referenceLibraryPath);
    if (reference) {
        into.referenceFile = QUrl::fromLocalFile(*reference);
        return;
    }
    logAlignmentFileLine(QStringLiteral(
        "Referenz nicht automatisch gewaehlt: keine Referenz passt eindeutig zu Build und Contigs dieser BAM."));
}

} // namespace veltor

// Contig naming styles of VCF files and the rename maps between them, for
// annotating across styles (bcftools annotate --rename-chrs).

#include "App/Models/PipelineModel.h"
#include "Services/Core/Error.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/VariantCalling/PostProcessing/ContigNaming.h"
#include "Services/VariantCalling/PostProcessing/HarmonizedAnnotation.h"

#include <QDir>
#include <QFileInfo>

namespace veltor {

void PipelineModel::referenceUsesChrPrefix(const QString& file, const QString& bcftools, const CancellationToken& token,
                                           std::function<void(std::optional<bool>)> done)
{
    // A FIFO or device would hold bcftools until someone writes to it; the
    // answer would be "undetermined" anyway.
    if (HarmonizedAnnotation::inputFileProblem(file)) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    const PipelineCommand command{QStringLiteral("contig-style ") + QFileInfo(file).fileName(),
                                  {bcftools, QStringLiteral("index"), QStringLiteral("--stats"), file}};
    // runPipelineCommand clears the operation's active process when the run
    // ends, whether it returned or threw.
    runPipelineCommand(command, token, [done = std::move(done)](Outcome<ProcessRunner::Result> outcome) {
        if (!outcome.ok() || !outcome.value().isSuccess()) {
            done(std::nullopt);
            return;
        }
        done(ContigNaming::styleFromIndexStats(outcome.value().stdoutText.toUtf8()));
    });
}

PipelineModel::RenameMaps PipelineModel::writeRenameMaps(const QString& folder)
{
    const QDir dir(folder);
    const RenameMaps maps{dir.filePath(QString::fromLatin1(ContigNaming::chr2numFileName)),
                          dir.filePath(QString::fromLatin1(ContigNaming::num2chrFileName))};
    VeltorRuntime::writeAtomically(ContigNaming::renderMap(ContigNaming::chr2numLines()), maps.chr2num);
    VeltorRuntime::writeAtomically(ContigNaming::renderMap(ContigNaming::num2chrLines()), maps.num2chr);
    return maps;
}

} // namespace veltor

#pragma once

// The pipeline model wired to a workspace with the real samtools, bcftools and
// tabix, and a sorted, indexed BAM aligned with bwa from a synthetic genome
// with planted SNPs.

#include "../OperationModelHarness.h"
#include "../Workspace/AlignmentFileFixture.h"

#include "App/Models/PipelineModel.h"
#include "Models/BAMFile.h"
#include "support/ProcessMarkers.h"
#include "support/SyntheticGenome.h"

#include <QMap>
#include <QUuid>

namespace veltor::test {

class VariantCallingFixture : public AlignmentFileFixture {
protected:
    void SetUp() override
    {
        AlignmentFileFixture::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("bwa")).isEmpty())
            GTEST_SKIP() << "bwa is not installed";
        pipeline = std::make_unique<PipelineModel>(*defaults);
        pipeline->setLogModel(&log);
        pipeline->setAppModel(app.get());
        pipeline->setOperationModel(&operation);
        pipeline->setWorkspaceModel(workspace.get());
        pipeline->setToolsModel(tools.get());
        pipeline->setThreadLimitProbe([] { return 2; });
        output = root.file(QStringLiteral("out"));
        QDir().mkpath(output);
        workspace->setOutputDirectory(output);
    }

    // Aligns reads of the synthetic genome into data/<sample>.bam (sorted,
    // indexed, read group SM = sample) and loads it with its reference.
    void loadSyntheticBAM(const QString& sample, double depth = 25)
    {
        reference = root.file(QStringLiteral("ref/genome.fa"));
        ASSERT_TRUE(genome.writeReference(reference));
        run({samtools(), QStringLiteral("faidx"), reference});
        const QString bwa = QStandardPaths::findExecutable(QStringLiteral("bwa"));
        run({bwa, QStringLiteral("index"), reference});
        const QString r1 = root.file(QStringLiteral("reads/r1.fq"));
        const QString r2 = root.file(QStringLiteral("reads/r2.fq"));
        ASSERT_TRUE(genome.writeReadPairs(r1, r2, genome.pairsForDepth(depth)));
        const QString sam = root.file(QStringLiteral("reads/aligned.sam"));
        run({bwa, QStringLiteral("mem"), QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-R"),
             QStringLiteral("@RG\\tID:rg\\tSM:") + sample, QStringLiteral("-o"), sam, reference, r1, r2});
        bam = root.file(QStringLiteral("data/") + sample + QStringLiteral(".bam"));
        QDir().mkpath(QFileInfo(bam).absolutePath());
        run({samtools(), QStringLiteral("sort"), QStringLiteral("-o"), bam, sam});
        run({samtools(), QStringLiteral("index"), bam});
        BAMFile file(QUrl::fromLocalFile(bam), false);
        file.referenceFile = QUrl::fromLocalFile(reference);
        file.useChrPrefix = true;
        file.mtName = QStringLiteral("chrM");
        workspace->setBamFile(file);
    }

    // "contig:position" -> genotype of the VCF's one sample.
    static QMap<QString, QString> genotypes(const QString& vcf)
    {
        const ProcessRunner::Result result = ProcessRunner::run(
            {bcftools(), QStringLiteral("query"), QStringLiteral("-f"), QStringLiteral("%CHROM:%POS\\t[%GT]\\n"), vcf},
            CancellationToken::none());
        EXPECT_TRUE(result.isSuccess()) << result.combined().toStdString();
        QMap<QString, QString> map;
        for (const QString& line : result.stdoutText.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 2)
                map.insert(fields[0], fields[1]);
        }
        return map;
    }

    // A stand-in for bcftools whose "call" writes a partial output and then
    // waits (carrying `marker`), so a cancel meets a running pipeline; every
    // other subcommand runs the real tool.
    QString stalledBcftools(const QByteArray& marker)
    {
        const QByteArray script = "#!/bin/bash\n"
                                  "if [ \"$1\" = call ]; then\n"
                                  "  out=''; prev=''\n"
                                  "  for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                  "  printf 'partial' > \"$out\"\n"
                                  "  cat > /dev/null &\n"
                                  "  exec -a "
            + marker
            + " sleep 300\n"
              "fi\n"
              "exec '"
            + bcftools().toUtf8() + "' \"$@\"\n";
        return root.writeFile(QStringLiteral("stand-ins/bcftools"), script, true);
    }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QString lastError() const { return app->lastError().value_or(QString()); }

    QStringList outputEntries() const
    {
        return QDir(output).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    SyntheticGenome genome;
    std::unique_ptr<PipelineModel> pipeline;
    QString output;
    QString reference;
    QString bam;
};

} // namespace veltor::test

// Whether the reads carry Phred+33 or old Phred+64 qualities, from a sample of
// the first records of read 1, read in process.
#include "App/Models/AlignmentModel.h"

#include "App/Models/AppModel.h"
#include "Services/Core/Async.h"
#include "Services/Core/Localization.h"

#include <QFileInfo>

namespace veltor {

void AlignmentModel::detectFASTQQualityEncoding(const QString& fastq, std::function<void(FASTQQualityEncoding)> done)
{
    log(QStringLiteral("  Qualitätskodierung prüfen (") + QString::number(FASTQQualitySample::sampleRecords)
        + QStringLiteral(" Records)"));
    log(QStringLiteral("  Stichprobe: ") + fastq);
    QPointer<AlignmentModel> self(this);
    runInBackground(
        this, CancellationToken::linkedTo(m_lifetime),
        [fastq](const CancellationToken& token) {
            const QByteArray sample = FASTQQualitySample::read(fastq, FASTQQualitySample::sampleRecords,
                                                               FASTQQualitySample::maxSampleBytes, token);
            return FASTQQualitySample::classify(FASTQQualitySample::qualityLines(sample));
        },
        [self, done = std::move(done)](Outcome<FASTQQualityEncoding> outcome) {
            if (!self)
                return;
            if (!outcome.ok()) {
                self->log(QStringLiteral("  ⚠ Qualitätskodierung nicht prüfbar, Phred+33 wird angenommen."));
                done(FASTQQualityEncoding::undetermined);
                return;
            }
            const FASTQQualityEncoding encoding = outcome.value();
            switch (encoding) {
            case FASTQQualityEncoding::phred33: self->log(QStringLiteral("  Qualitätskodierung: Phred+33")); break;
            case FASTQQualityEncoding::phred64:
                self->log(QStringLiteral("  ⚠ Qualitätskodierung: Phred+64 (ältere Illumina-Daten)"));
                break;
            case FASTQQualityEncoding::undetermined:
                self->log(QStringLiteral("  ⚠ Qualitätskodierung nicht eindeutig, Phred+33 wird angenommen."));
                break;
            }
            done(encoding);
        });
}

void AlignmentModel::warnUnconvertedPhred64(const QString& fastq, std::function<void()> done)
{
    QPointer<AlignmentModel> self(this);
    detectFASTQQualityEncoding(fastq, [self, done = std::move(done)](FASTQQualityEncoding encoding) {
        if (self && encoding == FASTQQualityEncoding::phred64) {
            self->log(QStringLiteral("  ⚠ Phred+64 wird ohne fastp nicht umgerechnet. Basisqualitäten in der BAM "
                                     "sind dann um 31 zu hoch."));
            if (self->m_appModel)
                self->m_appModel->setPendingErrorAlert(l10n(QStringLiteral("fastq.phred64.unconvertedWarning")));
        }
        done();
    });
}

} // namespace veltor

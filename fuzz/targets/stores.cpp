// Every JSON store and import, and the companion files beside references and
// artifacts: presets (files and imports), settings import, run history, step
// cache (the checkpoint file), run manifests, run journals, report manifests,
// provenance sidecars, SNP templates, tool-owner markers, input bookmarks,
// VCF header sidecars, SHA-256 sidecars and bwa index markers. The first byte
// chooses the decoder; the rest is the file's bytes. In companion files the
// placeholders @SIZE@, @TIME@, @MTIME@, @DEV@, @INO@ and @UUID@ stand for the
// identity of the file they describe, so the fuzzer gets past the identity check.
#include "fuzz/FuzzTarget.h"

#include "App/Settings/PreferencesState.h"
#include "Models/ArtifactReuse.h"
#include "Models/RunHistoryStore.h"
#include "Models/RunRecord.h"
#include "Models/SNPTemplate.h"
#include "Models/WorkflowPreset.h"
#include "Platform/FileIdentity.h"
#include "Services/Core/Error.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Pipeline/PipelineRunJournal.h"
#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/PipelineStepCacheRecord.h"
#include "Services/Presets/PresetManager.h"
#include "Services/References/BWAIndexFreshness.h"
#include "Services/Reports/ReportManifest.h"
#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/InputBookmark.h"
#include "Services/Runtime/LossyJSONStorage.h"
#include "Services/Suite/Foundation/ReferenceChecksum.h"
#include "Services/Suite/Foundation/VCFHeaderProbe.h"
#include "Services/SystemInterfaces/ManagedToolOwnedRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <cstdlib>
#include <memory>

using namespace veltor;

namespace {

QString scratchFolder()
{
    return QFileInfo(fuzz::writeScratch(QStringLiteral("stores-anchor"), {})).absolutePath();
}

// The companion text with the identity placeholders of `described` filled in.
QByteArray withIdentity(QByteArrayView bytes, const QString& described)
{
    QByteArray text = bytes.toByteArray();
    const auto identity = FileIdentity::of(described, true);
    if (!identity)
        std::abort();
    const QByteArray bits = QByteArray::number(identity->modificationTimeBits());
    text.replace("@SIZE@", QByteArray::number(identity->size));
    text.replace("@TIME@", bits);
    text.replace("@MTIME@", QByteArray::number(identity->modificationSeconds, 'g', 17));
    text.replace("@DEV@", QByteArray::number(identity->device));
    text.replace("@INO@", QByteArray::number(identity->file));
    text.replace("@UUID@", FileIdentity::volumeUUID(identity->device).value_or(QString()).toUtf8());
    return text;
}

QString described(const QString& name, QByteArrayView contents)
{
    return fuzz::writeScratch(name, contents);
}

PreferencesState& preferences()
{
    static std::unique_ptr<DefaultsStore> store =
        DefaultsStore::openFile(scratchFolder() + QStringLiteral("/preferences.conf"));
    static PreferencesState state(*store);
    return state;
}

void decodeStores(unsigned choice, QByteArrayView bytes)
{
    const QByteArray content = bytes.toByteArray();
    switch (choice) {
    case 0: {
        const QJsonDocument document = QJsonDocument::fromJson(content);
        const WorkflowPreset preset = WorkflowPreset::fromJson(document.object());
        if (WorkflowPreset::fromJson(preset.toJson()) != preset)
            std::abort(); // what decodes, encodes and decodes to itself
        break;
    }
    case 1: {
        PresetManager& manager = PresetManager::shared();
        const QList<WorkflowPreset> imported = manager.importPresets(content);
        (void)PresetManager::preparedImportedPresets(imported, {});
        (void)manager.lastImportSkippedEntries();
        break;
    }
    case 2: preferences().importSettingsData(content); break;
    case 3: {
        const auto decoded = LossyJSONStorage::decodeArray<RunRecord>(content);
        for (const RunRecord& record : decoded.values)
            (void)RunRecord::fromJson(record.toJson());
        break;
    }
    case 4: {
        const auto decoded = LossyJSONStorage::decodeDictionary<PipelineStepCacheRecord>(content);
        for (const PipelineStepCacheRecord& record : decoded.values)
            (void)PipelineStepCacheRecord::fromJson(record.toJson());
        break;
    }
    case 5: {
        const PipelineRunManifest manifest = PipelineRunManifest::decode(content);
        (void)PipelineRunManifest::fromJson(manifest.toJson());
        break;
    }
    case 6: {
        const PipelineRunJournal journal = PipelineRunJournal::decode(content);
        (void)PipelineRunJournal::fromJson(journal.toJson());
        break;
    }
    case 7: (void)ReportManifest::decode(content); break;
    case 8: {
        const QUrl artifact = QUrl::fromLocalFile(scratchFolder() + QStringLiteral("/sample.bam"));
        const QUrl sidecar = ArtifactReuse::ArtifactProvenance::sidecarURL(artifact);
        fuzz::writeScratch(QFileInfo(sidecar.toLocalFile()).fileName(), bytes);
        (void)ArtifactReuse::ArtifactProvenance::read(artifact);
        (void)ArtifactReuse::parseInternetDateTime(QString::fromUtf8(bytes));
        break;
    }
    case 9: (void)SNPTemplate::fromJsonData(content); break;
    case 10: {
        const QString base = scratchFolder() + QStringLiteral("/tools");
        const QString root = base + QStringLiteral("/tool");
        QDir().mkpath(root);
        fuzz::writeScratch(QStringLiteral("tools/tool/") + ManagedToolOwnedRoot::markerFileName, bytes);
        (void)ManagedToolOwnedRoot::isValid(root, base, QStringLiteral("tool"), QStringLiteral("bwa"));
        (void)ManagedToolOwnedRoot::isValid(root, base, QStringLiteral("tool"), QStringLiteral("bwa"),
                                            QStringLiteral("AB").repeated(32));
        break;
    }
    case 11: (void)InputBookmark::fromData(content); break;
    case 12: {
        const QString vcf = described(QStringLiteral("db.vcf.gz"), "not really compressed");
        fuzz::writeScratch(QStringLiteral("db.vcf.gz.dbmeta.json"), withIdentity(bytes, vcf));
        (void)VCFHeaderProbe::cachedMetadata(vcf);
        try {
            (void)VCFHeaderProbe::HeaderMetadata::fromJson(QJsonDocument::fromJson(content).object());
        } catch (const JsonDecodeError&) {}
        break;
    }
    case 13: {
        const QString fasta = described(QStringLiteral("ref.fa"), ">chr1\nACGT\n");
        fuzz::writeScratch(QFileInfo(ReferenceChecksum::sidecarURL(fasta)).fileName(), withIdentity(bytes, fasta));
        if (const auto digest = ReferenceChecksum::cachedSHA256(fasta); digest && digest->size() != 64)
            std::abort();
        break;
    }
    case 14: {
        static const bool indexed = [] {
            const QString fasta = described(QStringLiteral("bwa.fa"), ">chr1\nACGT\n");
            for (const QString& suffix : BWAIndexFreshness::indexSuffixes())
                described(QStringLiteral("bwa.fa") + suffix, "index");
            return !fasta.isEmpty();
        }();
        (void)indexed;
        const QString fasta = scratchFolder() + QStringLiteral("/bwa.fa");
        fuzz::writeScratch(QStringLiteral("bwa.fa") + BWAIndexFreshness::markerSuffix(), withIdentity(bytes, fasta));
        (void)BWAIndexFreshness::isCurrent(fasta);
        break;
    }
    }
}

} // namespace

VELTOR_FUZZ_TARGET(stores)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    try {
        decodeStores(data[0] % 15, bytes);
    } catch (const Error& error) {
        (void)error.errorDescription();
    }
    return 0;
}

#include "Services/PipelineStatus/PipelineStatusEvaluator.h"

#include "Services/Core/Localization.h"

#include <QStringList>

namespace veltor {

namespace PipelineStatusGroupIDs {

QString rawValue(PipelineStatusGroupID id)
{
    switch (id) {
    case PipelineStatusGroupID::directories: return QStringLiteral("directories");
    case PipelineStatusGroupID::input: return QStringLiteral("input");
    case PipelineStatusGroupID::tools: return QStringLiteral("tools");
    case PipelineStatusGroupID::references: return QStringLiteral("references");
    }
    return {};
}

std::optional<PipelineStatusGroupID> fromRawValue(const QString& text)
{
    for (PipelineStatusGroupID id : all)
        if (rawValue(id) == text)
            return id;
    return std::nullopt;
}

} // namespace PipelineStatusGroupIDs

namespace {

// The table's text, or the built-in default when the table has no entry.
QString groupLabel(const char* key, const char* fallback)
{
    const QString k = QString::fromLatin1(key);
    const Language language = Localization::interfaceLanguage();
    if (Localization::contains(language, k))
        return Localization::lookup(language, k);
    return QString::fromUtf8(fallback);
}

QString ofTotal(qint64 count, qint64 total)
{
    return QString::number(count) + QLatin1Char('/') + QString::number(total);
}

double ratio(qint64 count, qint64 total)
{
    return total >= 1 ? double(count) / double(total) : 0.0;
}

QString mark(bool set, bool reachable)
{
    if (!set)
        return QStringLiteral("nicht gesetzt");
    return reachable ? QStringLiteral("erreichbar") : QStringLiteral("nicht erreichbar");
}

QStringList missingNames(const QList<ToolReadiness>& tools)
{
    QStringList names;
    for (const ToolReadiness& tool : tools)
        if (!tool.ready)
            names << tool.name;
    return names;
}

} // namespace

namespace PipelineStatusEvaluator {

QList<PipelineStatusGroup> evaluate(const PipelineStatusInput& input)
{
    return {directories(input), inputGroup(input), tools(input), references(input)};
}

PipelineStatusGroup directories(const PipelineStatusInput& in)
{
    PipelineStatusGroup group;
    group.id = PipelineStatusGroupID::directories;
    group.label = groupLabel("status.directories", "Verzeichnisse");
    group.targetSection = AppSection::settings;

    const bool library = in.referenceLibrarySet && in.referenceLibraryReachable;
    const bool output = in.outputDirSet && in.outputDirReachable;
    if (!library)
        group.readiness = PipelineReadiness::missing;
    else if (output && in.tempDirReachable && (!in.toolsDirSet || in.toolsDirReachable))
        group.readiness = PipelineReadiness::ready;
    else
        group.readiness = PipelineReadiness::partial;

    const qint64 total = in.toolsDirSet ? 4 : 3;
    const qint64 count =
        qint64(library) + qint64(output) + qint64(in.tempDirReachable) + qint64(in.toolsDirSet && in.toolsDirReachable);
    group.fraction = ratio(count, total);
    group.valueText = ofTotal(count, total);
    group.detail =
        QStringList{
            QStringLiteral("Referenzbibliothek: ") + mark(in.referenceLibrarySet, in.referenceLibraryReachable),
            QStringLiteral("Ausgabeverzeichnis: ") + mark(in.outputDirSet, in.outputDirReachable),
            QStringLiteral("Temporäres Verzeichnis: ")
                + (in.tempDirReachable ? QStringLiteral("erreichbar") : QStringLiteral("nicht erreichbar")),
            QStringLiteral("Tools-Installationspfad: ") + mark(in.toolsDirSet, in.toolsDirReachable),
        }
            .join(QLatin1Char('\n'));
    return group;
}

PipelineStatusGroup inputGroup(const PipelineStatusInput& in)
{
    PipelineStatusGroup group;
    group.id = PipelineStatusGroupID::input;
    group.label = groupLabel("status.input", "Eingabe");
    group.targetSection = AppSection::analyze;

    const bool bam = in.bamName.has_value();
    const bool fastq = in.fastqR1Set;
    const bool txt = in.txtName.has_value();
    if ((bam && in.bamIndexed) || fastq || txt) {
        group.readiness = PipelineReadiness::ready;
        group.fraction = 1.0;
    } else if (bam) {
        group.readiness = PipelineReadiness::partial;
        group.fraction = 0.5;
    } else {
        group.readiness = PipelineReadiness::missing;
        group.fraction = 0.0;
    }

    QStringList kinds;
    if (bam)
        kinds << QStringLiteral("BAM");
    if (fastq)
        kinds << QStringLiteral("FASTQ");
    if (txt)
        kinds << QStringLiteral("TXT");
    if (!kinds.isEmpty())
        group.valueText = kinds.join(QLatin1Char('+'));

    QStringList lines;
    if (bam)
        lines << QStringLiteral("BAM: ") + *in.bamName
                + (in.bamIndexed ? QString() : QStringLiteral(" (nicht indexiert)"));
    else
        lines << QStringLiteral("BAM: nicht geladen");
    if (fastq)
        lines << QStringLiteral("FASTQ: geladen (") + (in.fastqR2Set ? QStringLiteral("R1+R2") : QStringLiteral("R1"))
                + QLatin1Char(')');
    else
        lines << QStringLiteral("FASTQ: nicht geladen");
    lines << (txt ? QStringLiteral("TXT: ") + *in.txtName : QStringLiteral("TXT: nicht geladen"));
    group.detail = lines.join(QLatin1Char('\n'));
    return group;
}

PipelineStatusGroup tools(const PipelineStatusInput& in)
{
    PipelineStatusGroup group;
    group.id = PipelineStatusGroupID::tools;
    group.label = groupLabel("status.tools", "Tools");
    group.targetSection = AppSection::tools;

    const QStringList coreMissing = missingNames(in.coreTools);
    const QStringList recommendedMissing = missingNames(in.recommendedTools);
    qint64 installed = 0;
    qint64 total = 0;
    if (in.toolsTotal > 0) {
        installed = in.toolsInstalled;
        total = in.toolsTotal;
    } else {
        installed = in.coreTools.size() - coreMissing.size();
        total = in.coreTools.size();
    }

    if (installed == 0 || !coreMissing.isEmpty())
        group.readiness = PipelineReadiness::missing;
    else if (!recommendedMissing.isEmpty())
        group.readiness = PipelineReadiness::partial;
    else
        group.readiness = PipelineReadiness::ready;

    group.fraction = ratio(installed, total);
    group.valueText = ofTotal(installed, total);
    QStringList lines{QStringLiteral("Tools: ") + ofTotal(installed, total) + QStringLiteral(" installiert")};
    if (!coreMissing.isEmpty())
        lines << QStringLiteral("Kern fehlt: ") + coreMissing.join(QStringLiteral(", "));
    if (!recommendedMissing.isEmpty())
        lines << QStringLiteral("Empfohlen fehlt: ") + recommendedMissing.join(QStringLiteral(", "));
    group.detail = lines.join(QLatin1Char('\n'));
    return group;
}

PipelineStatusGroup references(const PipelineStatusInput& in)
{
    PipelineStatusGroup group;
    group.id = PipelineStatusGroupID::references;
    group.label = groupLabel("status.references", "Referenzen");
    group.targetSection = AppSection::references;

    if (in.referenceAssetsTotal >= 1) {
        const qint64 ready = in.referenceAssetsReady;
        const qint64 total = in.referenceAssetsTotal;
        if (in.referenceAssetsInconsistent >= 1)
            group.readiness = PipelineReadiness::missing;
        else if (ready == total)
            group.readiness = PipelineReadiness::ready;
        else if (ready != 0)
            group.readiness = PipelineReadiness::partial;
        else
            group.readiness = PipelineReadiness::missing;
        group.fraction = ratio(ready, total);
        group.valueText = ofTotal(ready, total);
        QStringList lines{QStringLiteral("Referenz-Assets: ") + ofTotal(ready, total) + QStringLiteral(" bereit")};
        if (in.referenceAssetsMissing > 0)
            lines << QStringLiteral("Fehlt: ") + QString::number(in.referenceAssetsMissing);
        if (in.referenceAssetsInconsistent > 0)
            lines << QStringLiteral("Inkonsistent: ") + QString::number(in.referenceAssetsInconsistent);
        group.detail = lines.join(QLatin1Char('\n'));
        return group;
    }

    const qint64 count = qint64(in.referenceVeltorReady) + qint64(in.dbsnpReady) + qint64(in.clinvarReady);
    if (!in.referenceVeltorReady)
        group.readiness = PipelineReadiness::missing;
    else if (in.dbsnpReady && in.clinvarReady)
        group.readiness = PipelineReadiness::ready;
    else
        group.readiness = PipelineReadiness::partial;
    group.fraction = double(count) / 3.0;
    group.valueText = QString::number(count) + QStringLiteral("/3");
    const auto word = [](bool ready) { return ready ? QStringLiteral("bereit") : QStringLiteral("fehlt"); };
    group.detail =
        QStringList{
            QStringLiteral("Referenzgenom: ") + word(in.referenceVeltorReady),
            QStringLiteral("dbSNP: ") + word(in.dbsnpReady),
            QStringLiteral("ClinVar: ") + word(in.clinvarReady),
        }
            .join(QLatin1Char('\n'));
    return group;
}

} // namespace PipelineStatusEvaluator

namespace PipelineStatusTimelineSelection {

std::optional<PipelineStatusGroupID> activeGroupID(AppSection section)
{
    switch (section) {
    case AppSection::settings: return PipelineStatusGroupID::directories;
    case AppSection::fastq:
    case AppSection::analyze:
    case AppSection::snpSearch: return PipelineStatusGroupID::input;
    case AppSection::tools: return PipelineStatusGroupID::tools;
    case AppSection::references: return PipelineStatusGroupID::references;
    case AppSection::start:
    case AppSection::reports:
    case AppSection::artifacts:
    case AppSection::knowledgeBase:
    case AppSection::validation:
    case AppSection::logs:
    case AppSection::help:
    case AppSection::appSettings: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace PipelineStatusTimelineSelection

} // namespace veltor

#include "Services/Alignment/IdxstatsParser.h"

#include "Services/Core/LineBreaks.h"

#include "Models/VeltorError.h"
#include "Services/Analysis/PolygenicScore/PolygenicScoreSites.h"
#include "Services/Core/DecimalText.h"
#include "Services/Core/Localization.h"

#include <QSet>
#include <QStringList>

#include <limits>
#include <optional>

namespace veltor::IdxstatsParser {

namespace {

QStringView trimmedLineBreaks(QStringView line)
{
    while (!line.isEmpty() && isLineBreak(line.front()))
        line = line.mid(1);
    while (!line.isEmpty() && isLineBreak(line.back()))
        line.chop(1);
    return line;
}

enum class Group { none, autosome, x, y, mitochondrial };

Group groupOf(QStringView name)
{
    const QString lower = name.toString().toLower();
    if (lower == u"chrx" || lower == u"x")
        return Group::x;
    if (lower == u"chry" || lower == u"y")
        return Group::y;
    if (lower == u"chrm" || lower == u"mt" || lower == u"chrmt")
        return Group::mitochondrial;
    const QStringView number = QStringView(lower).startsWith(u"chr") ? QStringView(lower).mid(3) : QStringView(lower);
    const std::optional<qint64> value = number.size() <= 2 ? DecimalText::count(number) : std::nullopt;
    // Only plain digits: "+1" is no chromosome name.
    if (value && !number.startsWith(u'+') && *value >= 1 && *value <= 22)
        return Group::autosome;
    return Group::none;
}

[[noreturn]] void invalidLine(qsizetype number)
{
    throw VeltorError(VeltorError::ValidationFailed{
        QStringLiteral("Ungültige Ausgabe von samtools idxstats (Zeile %1).").arg(number)});
}

} // namespace

IdxstatsSummary parse(QStringView output)
{
    QStringList lines;
    for (const QStringView line : output.split(u'\n', Qt::SkipEmptyParts))
        lines << trimmedLineBreaks(line).toString();
    if (lines.isEmpty())
        throw VeltorError(VeltorError::ValidationFailed{QStringLiteral("Leere Ausgabe von samtools idxstats.")});

    IdxstatsSummary summary;
    qint64 autosomes = 0;
    qint64 x = 0;
    qint64 y = 0;
    qint64 mitochondrial = 0;
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QStringView> fields = QStringView(lines[i]).split(u'\t');
        if (fields.size() != 4 || fields[0].isEmpty())
            invalidLine(i + 1);
        const QString name = fields[0].toString();
        const std::optional<qint64> length = DecimalText::count(fields[1]);
        const std::optional<qint64> mapped = DecimalText::count(fields[2]);
        if (!length || !mapped || !DecimalText::count(fields[3]) || seen.contains(name))
            invalidLine(i + 1);
        if (__builtin_add_overflow(summary.mappedReads, *mapped, &summary.mappedReads))
            invalidLine(i + 1);
        seen.insert(name);
        if (name != u"*" && *length != 0)
            summary.chromosomes.append(BAMChromosomeStats{name, *length, *mapped});
        // No group sum can overflow: each is at most the checked total.
        switch (groupOf(name)) {
        case Group::autosome: autosomes += *mapped; break;
        case Group::x: x += *mapped; break;
        case Group::y: y += *mapped; break;
        case Group::mitochondrial: mitochondrial += *mapped; break;
        case Group::none: break;
        }
    }

    if (summary.mappedReads == mitochondrial && mitochondrial > 0) {
        summary.sexText = QStringLiteral("n/a (nur mtDNA)");
    } else {
        switch (PolygenicScoreSites::inferSexFromIdxstats(lines)) {
        case PolygenicScoreSites::InferredSex::male: summary.sexText = l10n("pipeline.bam.genderMale"); break;
        case PolygenicScoreSites::InferredSex::female:
            summary.sexText = l10n(y != 0 ? "pipeline.bam.genderFemale" : "pipeline.bam.genderFemaleNoY");
            break;
        case PolygenicScoreSites::InferredSex::unknown: summary.sexText = l10n("pipeline.bam.genderUnknown"); break;
        }
    }
    QStringList content;
    if (autosomes > 0)
        content << QStringLiteral("Autosomen");
    if (x > 0)
        content << QStringLiteral("X-Chr");
    if (y > 0)
        content << QStringLiteral("Y-Chr");
    if (mitochondrial > 0)
        content << QStringLiteral("mtDNA");
    summary.contentText = content.join(QStringLiteral(", "));
    summary.readsText = QString::asprintf("%.1f M Reads", double(summary.mappedReads) / 1'000'000.0);
    summary.statsText = QStringLiteral("%1 Chromosomen, %2 Reads").arg(lines.size()).arg(summary.mappedReads);
    return summary;
}

} // namespace veltor::IdxstatsParser

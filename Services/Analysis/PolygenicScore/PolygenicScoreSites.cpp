#include "Services/Analysis/PolygenicScore/PolygenicScoreSites.h"

#include "Services/Core/DecimalText.h"

#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

namespace veltor::PolygenicScoreSites {

namespace {

bool isAutosome(QStringView name)
{
    if (name.size() > 2)
        return false;
    const std::optional<qint64> value = DecimalText::digitsOnly(name);
    return value && *value >= 1 && *value <= 22;
}

} // namespace

InferredSex inferSexFromIdxstats(const QStringList& lines)
{
    QList<double> autosomes;
    std::optional<double> x;
    std::optional<double> y;
    for (const QString& line : lines) {
        const QList<QStringView> fields = QStringView(line).split(u'\t');
        if (fields.size() != 4)
            return InferredSex::unknown;
        const std::optional<qint64> length = DecimalText::count(fields[1]);
        const std::optional<qint64> mapped = DecimalText::count(fields[2]);
        if (!length || !mapped || !DecimalText::count(fields[3]))
            return InferredSex::unknown;
        if (*length <= 0)
            continue;
        const double density = double(*mapped) / double(*length);
        QString name = fields[0].trimmed().toString();
        if (name.startsWith(QStringLiteral("chr"), Qt::CaseInsensitive))
            name = name.mid(3);
        name = name.toUpper();
        if (isAutosome(name))
            autosomes << density;
        else if (name == QStringLiteral("X"))
            x = density;
        else if (name == QStringLiteral("Y"))
            y = density;
    }
    if (autosomes.isEmpty() || !x)
        return InferredSex::unknown;
    std::sort(autosomes.begin(), autosomes.end());
    const double median = autosomes[autosomes.size() / 2];
    if (median <= 0)
        return InferredSex::unknown;
    const double xRatio = *x / median;
    const double yRatio = y.value_or(0.0) / median;
    if (xRatio < 0.75 && yRatio > 0.1)
        return InferredSex::male;
    if (xRatio >= 0.75 && yRatio < 0.1)
        return InferredSex::female;
    return InferredSex::unknown;
}

} // namespace veltor::PolygenicScoreSites

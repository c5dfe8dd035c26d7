#include "Services/Process/ProgressParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace veltor {

std::optional<double> ProgressParser::parse(const QString& line)
{
    static const QRegularExpression percentage(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*%"));
    const QRegularExpressionMatch match = percentage.match(line);
    if (match.hasMatch()) {
        QString number;
        for (const QChar c : match.capturedView(0))
            if (c.isDigit() || c == u'.')
                number += c;
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (ok)
            return std::min(value / 100.0, 1.0);
    }
    // "Installing depende" before its prefix "Installing", so dependency
    // installation maps to its own phase.
    static const std::array<std::pair<QLatin1StringView, double>, 7> markers{{
        {QLatin1StringView("==> Downloading"), 0.05},
        {QLatin1StringView("==> Fetching"), 0.1},
        {QLatin1StringView("==> Installing depende"), 0.3},
        {QLatin1StringView("==> Installing"), 0.55},
        {QLatin1StringView("==> Pouring"), 0.75},
        {QLatin1StringView("==> Summary"), 0.9},
        {QLatin1StringView("already installed"), 1.0},
    }};
    for (const auto& [marker, fraction] : markers)
        if (line.contains(marker))
            return fraction;
    return std::nullopt;
}

} // namespace veltor

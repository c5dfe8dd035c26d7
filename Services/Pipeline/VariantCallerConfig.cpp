#include "Services/Pipeline/VariantCallerConfig.h"

#include "Services/Pipeline/PipelineCommandText.h"

namespace veltor {

std::optional<QString> VariantCallerConfig::depthTag(const std::optional<QString>& header)
{
    if (!header)
        return QStringLiteral("INFO/DP");
    const QList<QStringView> lines = pipelinetext::nonEmptyLines(*header);
    for (QStringView line : lines) {
        if (line.startsWith(u"##INFO=<ID=DP,"))
            return QStringLiteral("INFO/DP");
    }
    for (QStringView line : lines) {
        if (line.startsWith(u"##FORMAT=<ID=DP,"))
            return QStringLiteral("FMT/DP");
    }
    return std::nullopt;
}

QString VariantCallerConfig::bcftoolsIncludeExpression(const std::optional<QString>& header) const
{
    QString expression = QStringLiteral("QUAL>=") + QString::number(minimumQuality);
    if (const auto tag = depthTag(header))
        expression += QStringLiteral(" && ") + *tag + QStringLiteral(">=") + QString::number(minimumDepth);
    return expression;
}

QString VariantCallerConfig::bcftoolsExcludeExpression(const std::optional<QString>& header) const
{
    QString expression = QStringLiteral("QUAL<") + QString::number(minimumQuality);
    if (const auto tag = depthTag(header))
        expression += QStringLiteral(" || ") + *tag + u'<' + QString::number(minimumDepth);
    return expression;
}

} // namespace veltor

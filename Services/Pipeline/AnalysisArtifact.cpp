#include "Services/Pipeline/AnalysisArtifact.h"

#include <QFileInfo>
#include <QStringList>

namespace veltor {

std::optional<QString> AnalysisArtifact::provenanceSummary() const
{
    QStringList parts;
    if (sampleID)
        parts.append(QStringLiteral("Sample ID: ") + *sampleID);
    if (sourcePath)
        parts.append(QFileInfo(*sourcePath).fileName());
    if (sidecarPath)
        parts.append(QStringLiteral("Sidecar: ") + QFileInfo(*sidecarPath).fileName());
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString AnalysisArtifact::freshnessLabelKey(Freshness freshness)
{
    return QStringLiteral("analysis.result.freshness.") + toRaw(freshness);
}

} // namespace veltor

#include "Services/Pipeline/PipelineRunManifestFactory.h"

#include "Services/Core/JsonCoding.h"

namespace veltor {

QString PipelineRunManifestFactory::journalURL(const QString& folder, const QString& sampleId, const QUuid& runId)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base != QLatin1String("/"))
        base += u'/';
    // A "/" in a sample name must not lead the journal out of its folder.
    QString sample = sampleId;
    sample.replace(u'/', u'_').replace(QChar(0), u'_');
    return base + sample + u'_' + json::uuidText(runId) + QStringLiteral("_pipeline-run-journal.json");
}

} // namespace veltor

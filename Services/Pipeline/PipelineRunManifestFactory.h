#pragma once

#include <QString>
#include <QUuid>

namespace veltor {

// Locations and entries of a run's manifest records.
namespace PipelineRunManifestFactory {

// `folder` + "/" + sample + "_" + upper-case run identifier +
// "_pipeline-run-journal.json". The engine passes the workflow state folder;
// the sample identifier goes into the name unchanged except that "/"
// (and NUL) become "_", so the name stays one path component.
QString journalURL(const QString& folder, const QString& sampleId, const QUuid& runId);

} // namespace PipelineRunManifestFactory
} // namespace veltor

#pragma once

#include "Models/PipelineStepType.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineResumeContext.h"
#include "Services/Pipeline/PipelineRunOutputSnapshot.h"

#include <QList>
#include <QStringList>

namespace veltor {

// Decides which files a workflow run produced and turns them into the
// validated output entries of its run manifest. A baseline of the output
// folder is taken when the run starts; at its end the steps' known outputs
// (with their indexes) come first, then every other new or changed file.
// Only reads: walks the folder, reads attributes, hashes the collected files
// (through the shared digest cache, so a file the step cache already hashed
// is not read again) and reads their provenance sidecars. Stateless; both
// functions block, collect() for as long as hashing and checking a genome's
// outputs takes, so callers run them off the interface thread with the run's
// token. Only collect() throws, and only CancellationError.
namespace PipelineRunArtifactCollector {

// The regular files below the folder, to any depth. Hidden files and folders
// and symbolic links (also to folders) are neither recorded nor followed. A
// folder that cannot be read gives the empty snapshot.
PipelineRunOutputSnapshot captureBaseline(const QString& outputDirectory);

// The manifest entries of the run, ordered by path (then identifier):
// - the expected outputs of the given steps (identifier: the step type's raw
//   value, "<raw>.<n>" for later ones; with "<id>.index" for their index),
//   whether or not they changed, when they validate (BAM and compressed VCF
//   must also be complete BGZF streams, else they and their index are left
//   out);
// - every other file of the context's output folder that is new or changed
//   against `baseline` (identifier "output." + relative path with "/" as "."),
//   except partial, temporary and sidecar files, files below ".git" or
//   ".nextflow", and the `excluding` paths.
// A path is listed once: the first entry for it wins. `token` is polled
// between files and during every read.
QList<ManifestArtifact> collect(const QList<PipelineStepType>& stepTypes, const PipelineResumeContext& context,
                                const PipelineRunOutputSnapshot& baseline, const QStringList& excluding,
                                const CancellationToken& token = CancellationToken::none());

} // namespace PipelineRunArtifactCollector

} // namespace veltor

#pragma once

#include <QString>

#include <functional>

namespace veltor {

// Private working folders of tool steps:
// <temporary folder>/Veltor/workflow/<sample>/<component>/<lower-case UUID>.
// Steps write there and publish finished files with AtomicArtifactWriter.
namespace PipelineWorkingDirectory {

// Creates a new, empty working folder for the sample and step component
// (sample name made safe with its case kept, component lower-cased) and
// returns its path. Throws PosixError when it cannot be created.
QString prepare(const QString& tempDirectory, const QString& sampleID, const QString& component);

// Deletes a working folder, but only a path of the shape prepare() makes
// (".../Veltor/workflow/<x>/<y>/<UUID>"); anything else is refused. Reports the
// outcome as one line through `log`; true when the folder is gone afterwards.
// Never throws.
bool removeOwned(const QString& folder, const std::function<void(const QString&)>& log);

// A sample or component name as one harmless path component: letters, marks,
// digits, "-" and "_" stay, everything else becomes "-", runs of "-" collapse,
// "-" is trimmed at both ends, and an empty result becomes "sample".
QString safePathComponent(const QString& text);

} // namespace PipelineWorkingDirectory
} // namespace veltor

#pragma once

#include <QString>

#include <optional>

namespace veltor {

// The builds of the contamination panel.
enum class VerifyBamID2ReferenceBuild { b37, b38 };
QString verifyBamID2BuildName(VerifyBamID2ReferenceBuild build);

// Builders of resource ids: the prefix tells how the resource is located.
// None checks its argument; ids are compared exactly.
namespace PipelineReferenceResourceID {

inline QString relativePath(const QString& path) { return QStringLiteral("relative:") + path; }
inline QString referenceVeltor(const QString& fastaName) { return QStringLiteral("veltor:") + fastaName; }
inline QString microarrayPanel(const QString& panelID) { return QStringLiteral("panel:") + panelID; }
inline QString veltorPlus(const QString& componentID) { return QStringLiteral("veltor-plus:") + componentID; }
QString verifyBamID2(VerifyBamID2ReferenceBuild build);
// The build of exactly "verifybamid2:b37" or "verifybamid2:b38"; none otherwise.
std::optional<VerifyBamID2ReferenceBuild> verifyBamID2Build(const QString& id);

} // namespace PipelineReferenceResourceID

} // namespace veltor

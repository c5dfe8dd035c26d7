#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// Conda package versions known to be broken, which installs and updates
// exclude. A package name maps to its broken versions.
namespace KnownToolIssues {

using Table = QMap<QString, QStringList>;

// The table of this build (empty: no version is known to be broken).
const Table& table();

// The package name followed by "!=<version>" for each broken version in
// ascending text order, joined by ","; the plain name when none is recorded.
QString excludedPackageSpec(const QString& package, const Table& issues = table());
// ",!=<version>" for each broken version in ascending text order; empty when
// none is recorded.
QString exclusionConstraintSuffix(const QString& package, const Table& issues = table());

// Why the installed version is not to be used, when its version output (e.g.
// "fastp 0.23.2") names a version the table lists as broken; none otherwise.
std::optional<QString> brokenReason(const QString& package, const QString& versionOutput,
                                    const Table& issues = table());

} // namespace KnownToolIssues
} // namespace veltor

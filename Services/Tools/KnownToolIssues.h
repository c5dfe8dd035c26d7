#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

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

} // namespace KnownToolIssues
} // namespace veltor

#pragma once

#include <QHash>
#include <QString>

namespace veltor {

// The index file names of the library's variant databases by status asset id
// ("dbsnp-common", "clinvar"): an asset listed here needs its ".tbi" beside
// the resolved file.
const QHash<QString, QString>& variantDatabaseIndexNames();

} // namespace veltor

#pragma once

#include <QList>
#include <QString>

namespace veltor {

// Where KILDA runs, where it may leave its copy-number table, and the
// table's published name.
struct KILDAArtifacts {
    QString runDirectory{};
    QList<QString> resultCandidates{};
    QString finalTSV{};

    bool operator==(const KILDAArtifacts&) const = default;
};

} // namespace veltor

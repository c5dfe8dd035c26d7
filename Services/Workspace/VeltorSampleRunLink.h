#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace veltor {

// Ties a run (its text identifier) and the artifacts it produced to a sample
// record. A link is identified by identifier(); only `artifactIDs` changes.
struct VeltorSampleRunLink {
    QUuid sampleRecordID;
    QString runID;
    QList<QUuid> artifactIDs;

    bool operator==(const VeltorSampleRunLink&) const = default;

    // The sample record's UUID as upper-case text, ":" and the run identifier
    // exactly as given.
    QString identifier() const;

    // Every key is written and required; throws JsonDecodeError otherwise.
    QJsonObject toJson() const;
    static VeltorSampleRunLink fromJson(const QJsonObject& object);
};

} // namespace veltor

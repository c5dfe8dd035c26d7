#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace veltor {

// A sample of a stored project with the paths its data came from. `id`,
// `projectID` and `createdAt` are fixed once stored.
struct VeltorSampleRecord {
    QUuid id;
    QUuid projectID;
    QString sampleID;
    QStringList sourcePaths;
    QDateTime createdAt;

    bool operator==(const VeltorSampleRecord&) const = default;

    // Every key is written and required; throws JsonDecodeError otherwise, and
    // for a UUID, date or list of texts that does not decode.
    QJsonObject toJson() const;
    static VeltorSampleRecord fromJson(const QJsonObject& object);
};

} // namespace veltor

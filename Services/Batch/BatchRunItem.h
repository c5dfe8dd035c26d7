#pragma once

#include "Services/Batch/BatchRunState.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace veltor {

// One entry of the batch queue: run `workflowID` for `sampleID` into the folder
// `outputPath`. The queue owns `state` and `attempts`; the other fields never
// change once the entry is queued.
struct BatchRunItem {
    QUuid id;
    QString sampleID;
    QString workflowID;
    QString outputPath;
    BatchRunState state = BatchRunState::queued;
    qint64 attempts = 0; // runs handed out so far; never negative

    bool operator==(const BatchRunItem&) const = default;

    // Every key is written and every key is required; throws JsonDecodeError for
    // a missing or mistyped key, an id that is no UUID, a state text that is not
    // one of the five, or negative attempts.
    QJsonObject toJson() const;
    static BatchRunItem fromJson(const QJsonObject& object);
};

} // namespace veltor

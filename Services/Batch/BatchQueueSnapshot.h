#pragma once

#include "Services/Batch/BatchRunItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veltor {

// The batch queue's stored document: a JSON object with "schemaVersion",
// "isPaused" and "items" (in queue order). Reading requires every key, here and
// in every entry.
struct BatchQueueSnapshot {
    // The one format this program writes and reads.
    static inline const QString currentSchemaVersion = QStringLiteral("1.0");

    QString schemaVersion = currentSchemaVersion;
    bool isPaused = false;
    QList<BatchRunItem> items;

    bool operator==(const BatchQueueSnapshot&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped key, an entry that does
    // not decode, two entries with the same id (the queue addresses entries by
    // id) or a schema version other than currentSchemaVersion (a newer format
    // is not guessed at).
    static BatchQueueSnapshot fromJson(const QJsonObject& object);

    // The document's bytes (indented UTF-8 JSON), and back. decode() also throws
    // JsonDecodeError when the bytes are no JSON object.
    QByteArray encode() const;
    static BatchQueueSnapshot decode(const QByteArray& bytes);
};

} // namespace veltor

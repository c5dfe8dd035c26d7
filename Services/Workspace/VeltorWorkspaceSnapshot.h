#pragma once

#include "Services/Workspace/VeltorProjectRecord.h"
#include "Services/Workspace/VeltorSampleRecord.h"
#include "Services/Workspace/VeltorSampleRunLink.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veltor {

// The workspace store's document: a JSON object with "schemaVersion",
// "projects", "samples" and "links".
struct VeltorWorkspaceSnapshot {
    // The one format this program writes and reads.
    static inline const QString currentSchemaVersion = QStringLiteral("1.0");

    QString schemaVersion = currentSchemaVersion;
    QList<VeltorProjectRecord> projects;
    QList<VeltorSampleRecord> samples;
    QList<VeltorSampleRunLink> links;

    bool operator==(const VeltorWorkspaceSnapshot&) const = default;

    // The same document with its lists in their fixed order: projects by
    // creation date, then name, then id; samples by project id, then sample
    // identifier, then id; links by identifier. Ids compare as their text.
    VeltorWorkspaceSnapshot sorted() const;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped key, a record that does
    // not decode, two projects or two samples with the same id, two links with
    // the same identifier, or a schema version other than currentSchemaVersion.
    static VeltorWorkspaceSnapshot fromJson(const QJsonObject& object);

    // The document's bytes (indented UTF-8 JSON), and back; decode() also throws
    // JsonDecodeError when the bytes are no JSON object.
    QByteArray encode() const;
    static VeltorWorkspaceSnapshot decode(const QByteArray& bytes);
};

} // namespace veltor

#pragma once

#include "Services/Artifacts/VeltorArtifactStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace veltor {

// One produced file in the artifact library. JSON: an object whose keys are
// the field names; "id" as upper-case UUID text, "url" as a file URL, dates as
// internet date-time in UTC with whole seconds; optional fields that hold
// nothing are left out.
struct VeltorArtifactRecord {
    QUuid id{};
    std::optional<QString> sampleID{};
    std::optional<QString> runID{};
    QString kind{};
    QString path{}; // absolute; stored as a file URL under "url"
    // The run's tool identifiers, sorted and joined by ", ".
    std::optional<QString> tool{};
    std::optional<QDateTime> createdAt{};
    VeltorArtifactStatus status = VeltorArtifactStatus::unknown;
    QStringList tags{};
    std::optional<QString> note{};

    bool operator==(const VeltorArtifactRecord&) const = default;

    // Throws JsonDecodeError: a date that cannot be written; on reading a
    // missing or mistyped key, an identifier that is no UUID, a status outside
    // the seven, a date in another form, a "url" that is no absolute file URL.
    QJsonObject toJson() const;
    static VeltorArtifactRecord fromJson(const QJsonObject& object);
};

} // namespace veltor

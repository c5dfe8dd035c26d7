#pragma once

#include "Services/Exchange/KXRunAvailability.h"
#include "Services/Pipeline/PipelineRunStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// One file of a shared run: its file name only, never its folder.
struct KXRunArtifact {
    QString id{};
    QString kind{};
    QString relativePath{};
    std::optional<QString> sha256{};
    KXRunAvailability availability = KXRunAvailability::available;

    bool operator==(const KXRunArtifact&) const = default;
    QJsonObject toJson() const;
    static KXRunArtifact fromJson(const QJsonObject& object);
};

struct KXRunTool {
    QString id{};
    std::optional<QString> version{};

    bool operator==(const KXRunTool&) const = default;
    QJsonObject toJson() const;
    static KXRunTool fromJson(const QJsonObject& object);
};

struct KXRunReference {
    QString id{};
    std::optional<QString> version{};
    std::optional<QString> sha256{};

    bool operator==(const KXRunReference&) const = default;
    QJsonObject toJson() const;
    static KXRunReference fromJson(const QJsonObject& object);
};

// The shareable summary of one workflow run (a ".kxrun" file): which run and
// sample, when it started and how it ended, the files it read and wrote (by
// name, digest and availability), tools, references, parameters and a log.
// JSON: every key is required and written; optional members of artifacts,
// tools and references leave their keys out when absent; unknown keys are
// ignored. KXRunCodec builds, redacts, encodes and decodes it.
struct KXRunDocument {
    QString schemaVersion{};
    QString runID{};
    QString pipelineID{};
    QString sampleID{};
    QDateTime startedAt{};
    PipelineRunStatus status = PipelineRunStatus::planned;
    // Inputs first, then outputs, each in manifest order.
    QList<KXRunArtifact> artifacts{};
    QList<KXRunTool> tools{};
    QList<KXRunReference> references{};
    QMap<QString, QString> parameters{};
    QString redactedLog{};

    bool operator==(const KXRunDocument&) const = default;

    // The only version this code writes and reads.
    static QString currentSchemaVersion() { return QStringLiteral("1.0"); }

    // Throws JsonDecodeError (a date that cannot be written; on reading a
    // missing or mistyped key, an unknown status or availability, a date in
    // another form). The schema version is not checked here (KXRunCodec).
    QJsonObject toJson() const;
    static KXRunDocument fromJson(const QJsonObject& object);
};

} // namespace veltor

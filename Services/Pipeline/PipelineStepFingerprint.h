#pragma once

#include "Services/Pipeline/PipelineFileFingerprint.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The identity of one step's work: run, input files, settings, tool and
// reference identities. Equal when all five fields are equal; the input list
// compares in order, the maps as sets of pairs.
struct PipelineStepFingerprint {
    std::optional<QString> runID{};
    QList<PipelineFileFingerprint> inputFiles{};
    QMap<QString, QString> parameters{};
    QMap<QString, QString> toolVersions{};
    QMap<QString, QString> referenceVersions{};

    bool operator==(const PipelineStepFingerprint&) const = default;

    // Keys "runID" (only when present), "inputFiles", "parameters",
    // "toolVersions", "referenceVersions". Throws JsonDecodeError.
    QJsonObject toJson() const;
    static PipelineStepFingerprint fromJson(const QJsonObject& object);
};

size_t qHash(const PipelineStepFingerprint& fingerprint, size_t seed = 0) noexcept;

} // namespace veltor

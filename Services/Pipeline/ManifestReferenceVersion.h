#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// One reference resource of a run as its manifest records it.
struct ManifestReferenceVersion {
    QString id{};
    QString name{};
    std::optional<QString> version{};
    std::optional<QString> path{};
    std::optional<QString> sha256{};
    std::optional<QString> source{};
    std::optional<QString> releaseDate{};

    bool operator==(const ManifestReferenceVersion&) const = default;

    // Optional keys are left out when absent. Throws JsonDecodeError.
    QJsonObject toJson() const;
    static ManifestReferenceVersion fromJson(const QJsonObject& object);
};

} // namespace veltor

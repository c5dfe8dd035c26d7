#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// One tool of a run as its manifest records it.
struct ManifestToolVersion {
    QString id{};
    QString name{};
    std::optional<QString> version{};
    std::optional<QString> executablePath{};
    std::optional<QString> sha256{};

    bool operator==(const ManifestToolVersion&) const = default;

    // Optional keys are left out when absent. Throws JsonDecodeError.
    QJsonObject toJson() const;
    static ManifestToolVersion fromJson(const QJsonObject& object);
};

} // namespace veltor

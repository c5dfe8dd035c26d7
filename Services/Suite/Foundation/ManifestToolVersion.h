#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// One tool of a run manifest. JSON keys are the field names; absent optionals
// are left out.
struct ManifestToolVersion {
    QString id;
    QString name;
    std::optional<QString> version;
    std::optional<QString> executablePath;
    std::optional<QString> sha256; // digest of the executable; filled in later

    bool operator==(const ManifestToolVersion&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped field.
    static ManifestToolVersion fromJson(const QJsonObject& object);
};

} // namespace veltor

#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// One reference resource the pipelines use and where the reference library
// expects it. JSON keys are the field names; absent optionals are left out.
struct ReferenceDescriptor {
    QString id;   // stable identifier ("grch38-fasta", "dbsnp" ...)
    QString name; // display name
    std::optional<QString> version;
    // Relative to the reference library root, or absolute when it begins with
    // "/"; absent for resources that are no files of the library.
    std::optional<QString> relativePath;
    QStringList usedByPipelines;
    bool isRequired = false;

    bool operator==(const ReferenceDescriptor&) const = default;

    QJsonObject toJson() const;
    // Throws JsonDecodeError for a missing or mistyped field.
    static ReferenceDescriptor fromJson(const QJsonObject& object);
};

} // namespace veltor

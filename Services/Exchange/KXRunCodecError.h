#pragma once

#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// A well-formed run exchange document of a version this code does not read.
class KXRunCodecError final : public Error {
public:
    enum class Code { unsupportedSchema };

    static KXRunCodecError unsupportedSchema(QString version)
    {
        return KXRunCodecError(Code::unsupportedSchema, std::move(version));
    }

    Code code() const { return m_code; }
    // The schema version that was found.
    const QString& schemaVersion() const { return m_schemaVersion; }

    QString errorDescription() const override;

    bool operator==(const KXRunCodecError&) const = default;

private:
    KXRunCodecError(Code code, QString version) : m_code(code), m_schemaVersion(std::move(version)) {}

    Code m_code;
    QString m_schemaVersion;
};

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// Refusals of the FastQC report publication (error domain "Veltor.FastQC");
// the codes are stable numbers.
class FastQCPublicationError final : public Error {
public:
    enum class Code {
        destinationExists = 1, // a report file is already at its final name
        incompleteResult = 2,  // FastQC left a report missing or empty
    };

    FastQCPublicationError(Code code, QString fileName) : m_code(code), m_fileName(std::move(fileName)) {}
    Code code() const { return m_code; }
    const QString& fileName() const { return m_fileName; }
    QString errorDescription() const override;
    bool operator==(const FastQCPublicationError& other) const
    {
        return m_code == other.m_code && m_fileName == other.m_fileName;
    }

private:
    Code m_code;
    QString m_fileName;
};

template <> struct EnumCases<FastQCPublicationError::Code> {
    static constexpr std::array values{
        std::pair{FastQCPublicationError::Code::destinationExists, std::string_view("destinationExists")},
        std::pair{FastQCPublicationError::Code::incompleteResult, std::string_view("incompleteResult")},
    };
};

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// Why the workspace store could not load, store or change its document.
class VeltorWorkspaceStoreError final : public Error {
public:
    enum class Code {
        unreadableDocument, // subject: the file; detail: the system's or the decoder's word
        unwritableDocument, // subject: the file; detail: the system's word
        unknownProject,     // subject: the project id a sample names
        unknownSample,      // subject: the sample record id a link names
        duplicateSample,    // subject: the sample identifier, already used in its project by another record
        fixedField,         // subject: the record's id; detail: the key of the field that may not change
        invalidField,       // subject: the record's id; detail: the key of the field that cannot be stored
    };

    VeltorWorkspaceStoreError(Code code, QString subject, QString detail = {})
        : m_code(code), m_subject(std::move(subject)), m_detail(std::move(detail))
    {}

    Code code() const { return m_code; }
    const QString& subject() const { return m_subject; }
    const QString& detail() const { return m_detail; }

    QString errorDescription() const override;

    bool operator==(const VeltorWorkspaceStoreError& other) const
    {
        return m_code == other.m_code && m_subject == other.m_subject && m_detail == other.m_detail;
    }

private:
    Code m_code;
    QString m_subject;
    QString m_detail;
};

template <> struct EnumCases<VeltorWorkspaceStoreError::Code> {
    static constexpr std::array values{
        std::pair{VeltorWorkspaceStoreError::Code::unreadableDocument, std::string_view("unreadableDocument")},
        std::pair{VeltorWorkspaceStoreError::Code::unwritableDocument, std::string_view("unwritableDocument")},
        std::pair{VeltorWorkspaceStoreError::Code::unknownProject, std::string_view("unknownProject")},
        std::pair{VeltorWorkspaceStoreError::Code::unknownSample, std::string_view("unknownSample")},
        std::pair{VeltorWorkspaceStoreError::Code::duplicateSample, std::string_view("duplicateSample")},
        std::pair{VeltorWorkspaceStoreError::Code::fixedField, std::string_view("fixedField")},
        std::pair{VeltorWorkspaceStoreError::Code::invalidField, std::string_view("invalidField")},
    };
};

} // namespace veltor

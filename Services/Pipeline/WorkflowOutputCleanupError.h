#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

namespace veltor {

// Why the output cleanup did not run. Every case stops the cleanup before
// anything is deleted.
class WorkflowOutputCleanupError final : public Error {
public:
    enum class Code {
        retainedDirectoryMissing,
        successfulPDFMissing,
        unsafeOutputDirectory,
        cleanupAuthorizationMissing,
        currentRunManifestInvalid,
        currentReportManifestMissing,
    };

    explicit WorkflowOutputCleanupError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    QString errorDescription() const override;
    bool operator==(const WorkflowOutputCleanupError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
};

template <> struct EnumCases<WorkflowOutputCleanupError::Code> {
    using C = WorkflowOutputCleanupError::Code;
    static constexpr std::array values{
        std::pair{C::retainedDirectoryMissing, std::string_view("retainedDirectoryMissing")},
        std::pair{C::successfulPDFMissing, std::string_view("successfulPDFMissing")},
        std::pair{C::unsafeOutputDirectory, std::string_view("unsafeOutputDirectory")},
        std::pair{C::cleanupAuthorizationMissing, std::string_view("cleanupAuthorizationMissing")},
        std::pair{C::currentRunManifestInvalid, std::string_view("currentRunManifestInvalid")},
        std::pair{C::currentReportManifestMissing, std::string_view("currentReportManifestMissing")},
    };
};

} // namespace veltor

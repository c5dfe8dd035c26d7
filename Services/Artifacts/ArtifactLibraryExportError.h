#pragma once

#include "Services/Core/Error.h"

namespace veltor {

// A run document stored under its run (by an earlier version of the library)
// that cannot be tied to exactly the requested record, or cannot be read.
class ArtifactLibraryExportError final : public Error {
public:
    enum class Code { ambiguousLegacyBinding };

    explicit ArtifactLibraryExportError(Code code = Code::ambiguousLegacyBinding) : m_code(code) {}
    Code code() const { return m_code; }
    QString errorDescription() const override;
    bool operator==(const ArtifactLibraryExportError&) const = default;

private:
    Code m_code;
};

} // namespace veltor

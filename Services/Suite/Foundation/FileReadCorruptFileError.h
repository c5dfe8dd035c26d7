#pragma once

#include "Services/Core/Error.h"

namespace veltor {

// A file was read but its contents are not what the reader needs (bytes that
// are not UTF-8 where text was expected). Carries nothing else.
class FileReadCorruptFileError final : public Error {
public:
    QString errorDescription() const override;
    bool operator==(const FileReadCorruptFileError&) const { return true; }
};

} // namespace veltor

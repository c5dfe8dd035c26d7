#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// A file operation refused for a reason of its own rather than a failed system
// call (those are PosixError): the destination exists, a path is not allowed,
// a write budget is spent. The codes are the stable numbers that diagnostic
// messages quote ("Code 640"), so they never change.
class FileError final : public Error {
public:
    enum class Code {
        fileNoSuchFile = 4,
        fileReadNoPermission = 257,
        fileReadInvalidFileName = 258,
        fileReadCorruptFile = 259,
        fileReadInapplicableStringEncoding = 261,
        fileWriteUnknown = 512,
        fileWriteFileExists = 516,
        fileWriteOutOfSpace = 640,
    };

    // `path` is the file concerned, where there is one; it is not shown in the message.
    explicit FileError(Code code, QString path = {}) : m_code(code), m_path(std::move(path)) {}

    Code code() const { return m_code; }
    const QString& path() const { return m_path; }

    QString errorDescription() const override;

    bool operator==(const FileError& other) const { return m_code == other.m_code && m_path == other.m_path; }

private:
    Code m_code;
    QString m_path;
};

template <> struct EnumCases<FileError::Code> {
    static constexpr std::array values{
        std::pair{FileError::Code::fileNoSuchFile, std::string_view("fileNoSuchFile")},
        std::pair{FileError::Code::fileReadNoPermission, std::string_view("fileReadNoPermission")},
        std::pair{FileError::Code::fileReadInvalidFileName, std::string_view("fileReadInvalidFileName")},
        std::pair{FileError::Code::fileReadCorruptFile, std::string_view("fileReadCorruptFile")},
        std::pair{FileError::Code::fileReadInapplicableStringEncoding,
                  std::string_view("fileReadInapplicableStringEncoding")},
        std::pair{FileError::Code::fileWriteUnknown, std::string_view("fileWriteUnknown")},
        std::pair{FileError::Code::fileWriteFileExists, std::string_view("fileWriteFileExists")},
        std::pair{FileError::Code::fileWriteOutOfSpace, std::string_view("fileWriteOutOfSpace")},
    };
};

} // namespace veltor

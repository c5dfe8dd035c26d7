#pragma once

#include "Services/Core/Error.h"

#include <QString>

namespace veltor {

// A failed system call on a file: the errno value and the path it concerned.
// Compare code() with the symbolic constants (ENOENT, EEXIST, ...), never with
// numbers. Thrown by the runtime's atomic write and folder creation.
class PosixError final : public Error {
public:
    PosixError(int code, QString path) : m_code(code), m_path(std::move(path)) {}

    int code() const { return m_code; }
    const QString& path() const { return m_path; }

    // "<path>: <system message>", in the interface language.
    QString errorDescription() const override;

    bool operator==(const PosixError& other) const { return m_code == other.m_code && m_path == other.m_path; }

private:
    int m_code;
    QString m_path;
};

// mkdir -p: creates the folder and its missing parents (mode 0777 less the
// umask). Throws PosixError with the failing call's errno; ENOTDIR when
// something other than a folder is in the way.
void makeDirectories(const QString& path);

} // namespace veltor

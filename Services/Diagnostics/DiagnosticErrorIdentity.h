#pragma once

#include <QString>

#include <exception>

namespace veltor {

// What diagnostics may say about an error: its type and a domain with a number,
// never its message (which can hold paths, arguments or tool output).
//   PosixError                 domain "POSIX", code = errno
//   FileError                  domain "Veltor.FileError", code = its fixed number
//   VeltorError                domain "Veltor.VeltorError", code = the case's position
//   other errors of ours       domain "Veltor." + type name, code 0
//   other standard exceptions  domain = the qualified type name, code 0
//   anything else              type "unknown", domain "unknown", code 0
struct DiagnosticErrorIdentity {
    // The unqualified type name ("VeltorError", "PosixError", "bad_alloc").
    QString typeName;
    QString domain;
    qint64 code = 0;

    static DiagnosticErrorIdentity of(const std::exception& error);
    // A null pointer gives the "unknown" identity.
    static DiagnosticErrorIdentity of(const std::exception_ptr& error);
};

} // namespace veltor

#pragma once

#include <QString>

namespace veltor {

// The application's default folders, all below the runtime's home folder
// (the test root under test isolation). Plain value; any thread.
struct VeltorDirectoryDefaults {
    QString homeDirectory{};
    QString temporaryDirectory{};

    bool operator==(const VeltorDirectoryDefaults&) const = default;

    // The runtime context's home and temporary folders.
    static VeltorDirectoryDefaults current();

    // home + "/.veltor": tools, and the parent of the two below.
    QString tools() const;
    QString output() const;     // tools() + "/output"
    QString references() const; // tools() + "/references"

    // Creates `folder` with its missing parents; an existing folder is fine.
    // Under test isolation a folder outside the test root ends the process
    // (VeltorRuntime::requireContained). Throws UserPathPolicy::RejectionError
    // for a path with whitespace (also once its links are resolved), creating
    // nothing, and PosixError when a folder cannot be made.
    static void prepare(const QString& folder);
};

} // namespace veltor

#pragma once

#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

class QNetworkAccessManager;

namespace veltor {

// The process's folders, defaults, atomic writes and network access, derived from
// a runtime context: the plain platform facility in production, confined to the
// test root under isolation. Every subsystem takes its folders, defaults and
// file writes from here.
//
// Paths are absolute local paths (QString), as in VeltorRuntimeContext. Each
// function takes the context it works for; the default is the process's own
// (VeltorRuntimeContext::current()); tests pass theirs.
//
// Immediate stops: under isolation a folder that cannot be validated or created
// ("Isolated directory is unavailable"), a search-folder request other than the
// application-data folder ("Unsupported isolated search directory") and an
// isolated defaults file that cannot be opened ("Unable to open isolated
// defaults") end the process with status 78, the message after "Veltor: " on
// standard error. They cannot happen in production.
namespace VeltorRuntime {

// Production: the user's home folder (QDir::homePath()). Isolated: "<root>/Home",
// created when missing. Computed on every call.
QString homeDirectory(const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// The folder the application keeps its data in, without the application's own
// "Veltor" subfolder, which callers append. Production: the user's generic data
// folder (QStandardPaths::GenericDataLocation, i.e. ~/.local/share), or the home
// folder's ".local/share" when Qt names none. Isolated: "<root>/Application Support".
QString applicationSupportDirectory(const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// Production: QDir::tempPath(). Isolated: "<root>/Temporary".
QString temporaryDirectory(const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// The user's folders of a kind (the "user domain": the writable location).
// Production: the location Qt gives, unchanged (an empty list when it has none).
// Isolated: only QStandardPaths::GenericDataLocation (application support) is
// supported and gives { applicationSupportDirectory() }; any other kind stops
// the process. Every caller asks for GenericDataLocation and takes the first entry.
QStringList urls(QStandardPaths::StandardLocation location,
                 const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// The process-wide defaults store of the current context, opened on first use
// (thread-safe) and kept until exit. See openDefaults().
DefaultsStore& defaults();

// A defaults store for `context`. Production: the native settings file of the
// organisation and application "Veltor" (~/.config/Veltor/Veltor.conf).
// Isolated: "<root>/<defaultsSuiteName>.conf"; every stored text that begins
// with "/", at any depth of lists and maps, is passed to requireContained(), so
// a stored path outside the test root ends the process here. The caller owns the
// result; the application uses defaults() instead.
std::unique_ptr<DefaultsStore> openDefaults(const VeltorRuntimeContext& context);

// Replaces the file at `path` with `data` in one step: a temporary file
// ".veltor-write-<UUID>" in the target's folder is created exclusively (never
// through a link), written, synchronised to storage and renamed over the
// target, so readers see the old or the new whole file. The folder is not
// created; after the rename it is synchronised, as far as it can be. Built on
// Platform/FileSystemCalls. Production: the new file gets the default mode
// (0666 less the umask). Isolated: the target is checked with validateContained()
// before and again just before the rename, and the file gets mode 0600.
// Throws IsolationError::outsideRoot (nothing created) or PosixError with the
// failing call's errno (ENOENT for a missing folder). On any failure the target
// is untouched and the temporary file removed. Thread-safe; concurrent writes
// to one target leave the content of the last rename.
void writeAtomically(const QByteArray& data, const QString& path,
                     const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// Returns when validateContained() accepts `path` (always in production).
// Otherwise writes "Veltor: test I/O target outside owned root; operation
// refused.", "Rejected test path: <path>" and the call stack to standard error
// and ends the process with status 78. Callers use it before touching a path in
// any folder a test could redirect.
void requireContained(const QString& path, const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// The network access manager for transfers. Production: a plain
// QNetworkAccessManager. Isolated: a VeltorIsolatedNetworkAccessManager (no
// cache, cookies, proxy or stored credentials; refused requests and redirects
// fail without touching the network). The caller owns it; it lives on the
// calling thread. Transfers also map their URLs with context.transportURL().
std::unique_ptr<QNetworkAccessManager>
makeNetworkAccessManager(const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

namespace detail {
// The atomic write with a given temporary file path (which must lie in the
// target's folder); writeAtomically() passes a fresh ".veltor-write-<UUID>".
void writeAtomicallyThrough(const QByteArray& data, const QString& path, const QString& temporaryPath,
                            const VeltorRuntimeContext& context);
} // namespace detail

} // namespace VeltorRuntime

} // namespace veltor

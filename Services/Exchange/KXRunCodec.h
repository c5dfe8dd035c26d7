#pragma once

#include "Services/Exchange/KXRunCodecError.h"
#include "Services/Exchange/KXRunDocument.h"
#include "Services/Pipeline/ManifestArtifact.h"
#include "Services/Pipeline/PipelineRunManifest.h"

#include <QByteArray>
#include <QString>

namespace veltor {

// Builds, redacts, encodes, decodes and writes run exchange documents. The
// encoded form is indented JSON with sorted keys and "/" unescaped. Stateless;
// any thread.
namespace KXRunCodec {

// Whose traces redaction removes. current() asks the runtime for the home
// folder (VeltorRuntime::homeDirectory) and the system for the login name on
// every call.
struct UserIdentity {
    QString homeDirectory{};
    QString loginName{};
    static UserIdentity current();
};

// Run documents are a few kilobytes plus their log; a larger file is not one.
inline constexpr qint64 maximumDocumentBytes = 64 * 1024 * 1024;

// The document of a manifest, not yet redacted: inputs then outputs by file
// name with their availability, tools and references without paths, the
// parameters and `log`. Never fails.
KXRunDocument from(const PipelineRunManifest& manifest, const QString& log);

// Availability of a manifest entry now: `missing` when nothing is at its path
// (links followed), `stale`/`foreign` as its freshness says, else `available`.
KXRunAvailability availability(const ManifestArtifact& artifact);

// Removes the user's traces from a text: the home folder path (as given and
// with its links resolved) becomes "~" where it stands as a whole path (no
// letter, digit or "_" just before or after it: "/home/anna" stays), then
// the login name becomes "<user>" where it stands as a whole word or path
// component, never inside a longer name ("annotation" stays).
QString redact(const QString& text, const UserIdentity& user = UserIdentity::current());

// A copy with redact() applied to every text that can carry a path or a name
// from outside: the sample identifier, each artifact's file name, tool and
// reference versions, parameter keys and values, and the log. Identifiers the
// program makes (run, pipeline, artifact and tool ids), digests and dates stay.
// Parameters whose keys become equal keep the value of the last key in order.
KXRunDocument redacted(const KXRunDocument& document, const UserIdentity& user = UserIdentity::current());

// The bytes of redacted(document). Throws JsonDecodeError for a date that
// cannot be written.
QByteArray encode(const KXRunDocument& document, const UserIdentity& user = UserIdentity::current());

// The document as stored (not redacted again). Throws JsonDecodeError for
// malformed input and KXRunCodecError::unsupportedSchema for a well-formed
// document whose schema version is not "1.0".
KXRunDocument decode(const QByteArray& bytes);

// Reads the regular file at `path` (links followed, at most
// maximumDocumentBytes, never blocking on a FIFO or device) and decodes it.
// Throws PosixError for a file that cannot be read, else as decode().
KXRunDocument read(const QString& path);

// Creates the folder of `path`, then replaces the file atomically with
// encode(document). Throws PosixError or JsonDecodeError; an earlier file at
// `path` is then untouched.
void write(const KXRunDocument& document, const QString& path, const UserIdentity& user = UserIdentity::current());

} // namespace KXRunCodec
} // namespace veltor

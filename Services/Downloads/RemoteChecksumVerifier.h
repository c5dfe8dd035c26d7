#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QSet>
#include <QSslConfiguration>
#include <QUrl>

#include <QString>

#include <optional>

namespace veltor {

// Checks a downloaded file against the MD5 digest its server publishes beside
// it (the file's name + ".md5"). Stateless; nothing here throws or logs: every
// problem on the way ends as `unavailable`, and the caller decides.
namespace RemoteChecksumVerifier {

struct Outcome {
    enum class Kind { match, mismatch, unavailable };
    Kind kind = Kind::unavailable;
    QString expected; // mismatch: the published digest, 32 lower-case hex digits
    QString actual;   // mismatch: the local digest

    static Outcome match() { return {Kind::match, {}, {}}; }
    static Outcome mismatch(QString expected, QString actual) { return {Kind::mismatch, std::move(expected), std::move(actual)}; }
    static Outcome unavailable() { return {Kind::unavailable, {}, {}}; }
    bool operator==(const Outcome&) const = default;
};

// The digest of a companion text, lower case: the first token of 32 hex digits
// on the first non-blank line (tokens split at blanks, tabs and "="), which
// covers "<digest>  <name>" and "MD5 (<name>) = <digest>". Later lines are
// never looked at. Only ASCII hex digits count, so a digest in other digit
// forms can never be reported as a mismatch against the local one.
std::optional<QString> parseMD5(const QString& text);

// match, mismatch (both lower case) or, unless both are 32 hex digits, unavailable.
Outcome compare(const std::optional<QString>& expected, const std::optional<QString>& actual);

// The MD5 of the regular file at `path` as 32 lower-case hex digits, read in
// 1 MiB chunks; none when it cannot be opened (a FIFO or device is refused at
// once), a read fails, or `cancellation` fires.
std::optional<QString> md5Hex(const QString& path, const CancellationToken& cancellation = CancellationToken::none());

// Fetches the companion of `sourceURL` (its whole text + ".md5"; only from a
// host in `downloadHosts`, over https, at most 3 redirects on the same host,
// status 200, at most 4,096 bytes of UTF-8) and compares its digest with the
// local file's. Blocks the calling thread (never the GUI thread); the request
// runs on a thread of its own and `timeoutSeconds` bounds it.
Outcome verify(const QString& file, const QUrl& sourceURL, double timeoutSeconds, const QSet<QString>& downloadHosts,
               const VeltorRuntimeContext& context = VeltorRuntimeContext::current(),
               const CancellationToken& cancellation = CancellationToken::none(),
               const std::optional<QSslConfiguration>& sslConfiguration = std::nullopt);

} // namespace RemoteChecksumVerifier
} // namespace veltor

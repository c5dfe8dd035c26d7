#pragma once

#include "Services/Core/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

class VCFTextReader;

// The advisory header check after a VCF is published: which of the header
// items later readers and reports rely on are missing. Only the leading "#"
// lines are read, through the streaming text reader, so a whole-genome VCF
// costs its header and nothing more. Blocks the calling thread.
class VCFHeaderCheck {
public:
    VCFHeaderCheck() = delete;

    // More header than this is not judged (nothing is reported).
    static constexpr qsizetype maximumHeaderBytes = 16 * 1024 * 1024;

    // The issue texts, in this order: "##fileformat-Zeile fehlt",
    // "#CHROM-Spaltenkopf fehlt", "##reference fehlt (Provenienz)". Each item
    // is a line that begins with "##fileformat=VCF", "#CHROM" or "##reference",
    // in any letter case. Empty when the header is complete.
    static QStringList issues(const QList<QByteArray>& headerLines);

    // The header of the VCF at `path` (plain or gzip/BGZF) and its issues.
    // None when it cannot be judged: the file cannot be opened, is not a
    // regular file (refused before anything is read), is damaged or truncated
    // within its header, has no header line at all, has more header than
    // maximumHeaderBytes, or `token` is cancelled. Never throws.
    static std::optional<QStringList> check(const QString& path, const CancellationToken& token,
                                            qsizetype headerBytesLimit = maximumHeaderBytes);
    // The same over an open reader (the fuzz target feeds bytes this way).
    static std::optional<QStringList> check(VCFTextReader& reader, const CancellationToken& token,
                                            qsizetype headerBytesLimit = maximumHeaderBytes);

    // "[Warnung] VCF-Header unvollstaendig · <file name>: <issue>"
    static QString warningLine(const QString& path, const QString& issue);
};

} // namespace veltor

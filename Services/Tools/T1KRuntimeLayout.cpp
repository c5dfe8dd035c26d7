#include "Services/Tools/T1KRuntimeLayout.h"

#include "Platform/FileQueries.h"

#include <QStringDecoder>

namespace veltor::T1KRuntimeLayout {
namespace {

namespace fq = FileQueries;

// A launcher is three short lines; reading more than this of a large compiled
// executable would serve no purpose.
constexpr qint64 maximumLauncherBytes = 16384;

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString resolved(const QString& path)
{
    return fq::standardized(fq::resolvingSymlinks(path));
}

} // namespace

QByteArray wrapperContents(const QString& original)
{
    QString quoted = original;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return QByteArrayLiteral("#!/bin/sh\n") + launcherMarker.toUtf8() + original.toUtf8().toBase64() + '\n'
        + QByteArrayLiteral("exec '") + quoted.toUtf8() + QByteArrayLiteral("' \"$@\"\n");
}

std::optional<QString> resolvedScript(const QString& executable)
{
    const QString self = resolved(executable);
    if (self.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = fq::readFile(self, maximumLauncherBytes);
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> text = strictUtf8(*bytes);
    if (!text)
        return std::nullopt;
    const QStringList lines = text->split(u'\n');
    if (lines.size() < 2 || !lines.at(1).startsWith(launcherMarker))
        return self; // a plain run script starts itself

    const QByteArray encoded = lines.at(1).mid(launcherMarker.size()).toLatin1();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<QString> path = strictUtf8(*decoded);
    if (!path || !path->startsWith(u'/') || path->contains(QChar(u'\0')) || path->contains(u'\n')
        || path->contains(u'\r'))
        return std::nullopt;
    // Only the exact managed text counts: an edited launcher could start anything.
    if (wrapperContents(*path) != *bytes)
        return std::nullopt;
    const QString script = fq::resolvingSymlinks(*path);
    if (script.isEmpty())
        return std::nullopt;
    return script;
}

QStringList validationIssues(const QString& executable)
{
    const std::optional<QString> script = resolvedScript(executable);
    if (!script)
        return {QStringLiteral("T1K: Startdatei fehlt oder der verwaltete Wrapper ist ungültig: ") + executable};
    const QString runFolder = fq::parentPath(*script);
    const QString containment = resolved(runFolder);
    QStringList issues;
    const QStringList files{*script, fq::appending(runFolder, QStringLiteral("bam-extractor")),
                            fq::appending(runFolder, QStringLiteral("fastq-extractor")),
                            fq::appending(runFolder, QStringLiteral("genotyper")),
                            fq::appending(runFolder, QStringLiteral("analyzer"))};
    for (const QString& file : files) {
        const QString target = resolved(file);
        const std::optional<fq::ItemInfo> info = fq::entryInfo(target);
        const bool usable =
            fq::isStrictlyBelow(target, containment) && info && info->regularFile && fq::isExecutableFile(file);
        if (!usable)
            issues.append(QStringLiteral("T1K: Laufzeitdatei fehlt oder ist nicht ausführbar: ") + file);
    }
    return issues;
}

} // namespace veltor::T1KRuntimeLayout

#pragma once

// Tiny variant database pairs made with the real bgzip and tabix, with a
// fitting checksum sidecar, and ways to damage them.

#include "Services/Core/CancellationToken.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Suite/Foundation/ReferenceCompanionFixtures.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace veltor::test {

inline QByteArray variantText(int records, const QByteArray& contig = "chr1")
{
    QByteArray text = "##fileformat=VCFv4.2\n##contig=<ID=" + contig + ",length=100000>\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    for (int i = 1; i <= records; ++i)
        text += contig + "\t" + QByteArray::number(i * 10) + "\trs" + QByteArray::number(i) + "\tA\tG\t50\tPASS\t.\n";
    return text;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the sidecar that vouches for the VCF's present bytes.
inline void sealVariantDatabase(const QString& vcf)
{
    writeChecksumSidecar(vcf, sha256Hex(readAll(vcf)));
}

// `vcf` (a ".vcf.gz" path) and its ".tbi", compressed and indexed by the real
// tools, with a fitting checksum sidecar.
inline void makeVariantDatabase(const QString& vcf, int records = 50, const QByteArray& contig = "chr1")
{
    ASSERT_TRUE(vcf.endsWith(QStringLiteral(".gz")));
    const QString plain = vcf.chopped(3);
    writeBytes(plain, variantText(records, contig));
    const auto zipped = ProcessRunner::run({QStringLiteral("/usr/bin/bgzip"), QStringLiteral("-f"), plain},
                                           CancellationToken::none());
    ASSERT_TRUE(zipped.isSuccess()) << zipped.combined().toStdString();
    const auto indexed = ProcessRunner::run(
        {QStringLiteral("/usr/bin/tabix"), QStringLiteral("-f"), QStringLiteral("-p"), QStringLiteral("vcf"), vcf},
        CancellationToken::none());
    ASSERT_TRUE(indexed.isSuccess()) << indexed.combined().toStdString();
    sealVariantDatabase(vcf);
}

// Moves the modification time of `path` by `seconds`.
inline void shiftModificationTime(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(seconds), QFileDevice::FileModificationTime));
}

// Runs the event loop until `done` holds; a generous deadline for loaded machines.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 120000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace veltor::test

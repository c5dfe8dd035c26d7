#pragma once

// Tiny real BAM, BAI and BGZF files for the resume tests, made with the
// installed samtools and bgzip.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Services/Runtime/VeltorRuntime.h"

#include <gtest/gtest.h>

namespace veltor::test {

// A fresh folder inside the test process's isolated temporary folder (so the
// runtime's atomic writes accept it), removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() : m_dir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/pipeline-XXXXXX"))
    {
        EXPECT_TRUE(m_dir.isValid());
        m_path = QFileInfo(m_dir.path()).canonicalFilePath();
    }
    const QString& path() const { return m_path; }
    // The absolute path of `relative`; creates its parent folders.
    QString file(const QString& relative) const
    {
        const QString absolute = m_path + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(absolute).absolutePath());
        return absolute;
    }
    QString writeFile(const QString& relative, const QByteArray& content) const
    {
        const QString absolute = file(relative);
        QFile out(absolute);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        return absolute;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A coordinate-sorted BAM with `references` reference sequences and one read
// on the first, and its index "<bam>.bai".
inline void makeIndexedBAM(const QString& bam, int references = 2)
{
    QByteArray sam = "@HD\tVN:1.6\tSO:coordinate\n";
    for (int i = 1; i <= references; ++i)
        sam += "@SQ\tSN:chr" + QByteArray::number(i) + "\tLN:5000\n";
    sam += "r1\t0\tchr1\t100\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
    const QString samPath = bam + QStringLiteral(".sam");
    QFile file(samPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sam);
    file.close();
    runTool(QStringLiteral("/usr/bin/samtools"),
            {QStringLiteral("view"), QStringLiteral("-b"), QStringLiteral("-o"), bam, samPath});
    runTool(QStringLiteral("/usr/bin/samtools"), {QStringLiteral("index"), bam});
    QFile::remove(samPath);
}

// A bgzip-compressed file with the given text.
inline void makeBGZF(const QString& path, const QByteArray& text)
{
    const QString plain = path.chopped(3);
    QFile file(plain);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    runTool(QStringLiteral("/usr/bin/bgzip"), {QStringLiteral("-f"), plain});
    EXPECT_TRUE(QFile::exists(path));
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Moves the file's modification time by `seconds`, content unchanged.
inline void shiftModificationTime(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    ASSERT_TRUE(file.setFileTime(modified.addSecs(seconds), QFileDevice::FileModificationTime));
}

} // namespace veltor::test

#pragma once

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Process/ProcessRunner.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace veltor::test {

// A workspace wired to its neighbours, with the real samtools, bcftools and
// tabix of this machine, and small alignment files made on demand.
class AlignmentFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"samtools", "bcftools", "tabix", "bgzip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
                GTEST_SKIP() << name << " is not installed";
        defaults = DefaultsStore::openFile(root.path() + QStringLiteral("/defaults.conf"));
        workspace = std::make_unique<WorkspaceModel>(*defaults);
        app = std::make_unique<AppModel>(*defaults);
        tools = std::make_unique<ToolsModel>(*defaults);
        ToolPaths paths;
        paths.samtools = QStandardPaths::findExecutable(QStringLiteral("samtools"));
        paths.bcftools = QStandardPaths::findExecutable(QStringLiteral("bcftools"));
        paths.tabix = QStandardPaths::findExecutable(QStringLiteral("tabix"));
        tools->setTools(paths);
        workspace->setOperationModel(&operation);
        workspace->setAppModel(app.get());
        workspace->setToolsModel(tools.get());
        workspace->setLogModel(&log);
        temp = root.file(QStringLiteral("tmp"));
        QDir().mkpath(temp);
        workspace->setTempDirectory(temp);
    }

    // Delivers this thread's events until the future has finished.
    static bool waitFor(const QFuture<void>& future)
    {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return future.isFinished();
        });
    }

    static void run(const QStringList& command)
    {
        const ProcessRunner::Result result = ProcessRunner::run(command, CancellationToken::none());
        ASSERT_TRUE(result.isSuccess()) << command.join(u' ').toStdString() << ": " << result.stderrText.toStdString();
    }

    static QString samtools() { return QStandardPaths::findExecutable(QStringLiteral("samtools")); }
    static QString bcftools() { return QStandardPaths::findExecutable(QStringLiteral("bcftools")); }

    // A coordinate-sorted BAM (`path`) built from SAM text through samtools.
    void writeBAM(const QString& path, const QByteArray& sam)
    {
        const QString samPath = path + QStringLiteral(".sam");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(samPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sam);
        file.close();
        run({samtools(), QStringLiteral("sort"), QStringLiteral("-o"), path, samPath});
        QFile::remove(samPath);
    }

    static QByteArray smallSAM()
    {
        return "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:100\n"
               "r1\t0\tchr1\t1\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n"
               "r2\t0\tchr1\t20\t60\t10M\t*\t0\t0\tACGTACGTAC\tIIIIIIIIII\n";
    }

    // samtools replaced by a script; `body` runs with the real samtools in $REAL.
    void useSamtoolsWrapper(const QByteArray& body)
    {
        ToolPaths paths = tools->tools();
        paths.samtools = root.writeFile(QStringLiteral("bin/samtools"),
                                        "#!/bin/sh\nREAL='" + samtools().toUtf8() + "'\n" + body + "\n", true);
        tools->setTools(paths);
    }

    // The messages of the log's console lines, oldest first.
    QStringList messages() const
    {
        QStringList lines;
        for (const LogModel::LogEntry& entry : log.consoleLines())
            lines << entry.message();
        return lines;
    }
    QString dump() const { return messages().join(u'\n'); }
    bool loggedLine(const QString& line) const { return messages().contains(line); }
    bool loggedStarting(const QString& start) const
    {
        const QStringList lines = messages();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.startsWith(start); });
    }

    // An hg38-style reference library set on the workspace: "hs38.fa" (indexed)
    // with chr1 of `chr1Length`, chrX of 40 and chrM of 16 bases, which the
    // tests' GRCh38-marked headers (chr1 60, chrX 40) pick by contig lengths.
    QString makeLibrary(int chr1Length = 60)
    {
        const QString folder = root.file(QStringLiteral("library"));
        QDir().mkpath(folder);
        const QString fasta = root.writeFile(QStringLiteral("library/hs38.fa"),
                                             ">chr1\n" + QByteArray(chr1Length, 'A') + "\n>chrX\n" + QByteArray(40, 'C')
                                                 + "\n>chrM\n" + QByteArray(16, 'G') + "\n");
        run({samtools(), QStringLiteral("faidx"), fasta});
        workspace->setReferenceLibraryPath(folder);
        return fasta;
    }

    // The working folders still present below the temporary folder.
    QStringList workingFoldersLeft(const QString& component) const
    {
        QStringList left;
        QDirIterator it(temp, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).dir().dirName() == component)
                left << path;
        }
        return left;
    }

    TestRoot root;
    std::unique_ptr<DefaultsStore> defaults;
    OperationModel operation;
    LogModel log;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<ToolsModel> tools;
    std::unique_ptr<WorkspaceModel> workspace;
    QString temp;
};

} // namespace veltor::test

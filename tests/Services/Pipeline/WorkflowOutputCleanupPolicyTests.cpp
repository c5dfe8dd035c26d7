#include "Services/Pipeline/WorkflowOutputCleanupPolicy.h"

#include "Services/Pipeline/PipelineRunManifest.h"
#include "Services/Pipeline/WorkflowOutputCleanupError.h"
#include "Services/Reports/ReportManifest.h"
#include "support/TestPDF.h"
#include "support/TestRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace veltor::test {
namespace {

namespace Policy = WorkflowOutputCleanupPolicy;
using Code = WorkflowOutputCleanupError::Code;

const QByteArray onePagePDF = makePDF(1);

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ManifestArtifact entryFor(const QString& path, const QByteArray& content, const QString& kind = QStringLiteral("tsv"))
{
    return {QFileInfo(path).fileName(), kind, path, sha256(content), std::nullopt, quint64(content.size())};
}

// An output folder after a successful run: its manifest, a validated report
// with companions, and files of every kind the cleanup must tell apart.
struct Folder {
    TestRoot root;
    QString out = root.file(QStringLiteral("out"));
    QString retained = out + QStringLiteral("/Rohdaten Berichte");
    QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QString manifestPath = out + QStringLiteral("/S1_pipeline-run-manifest.json");
    PipelineRunManifest run;
    ReportManifest report;

    QString put(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }
    // A file the run produced and its manifest lists.
    QString output(const QString& name, const QByteArray& content)
    {
        const QString path = put(out + u'/' + name, content);
        run.outputs << entryFor(path, content);
        return path;
    }

    Folder()
    {
        run.runId = runID;
        run.sampleId = QStringLiteral("S1");
        run.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        run.finishedAt = QDateTime::currentDateTimeUtc();
        run.status = PipelineRunStatus::succeeded;
        report.reportId = QStringLiteral("R1");
        report.sampleId = QStringLiteral("S1");
        report.pipelineRunId = runID;
        const QString pdf = put(retained + QStringLiteral("/Report.pdf"), onePagePDF);
        report.reportFiles << entryFor(pdf, onePagePDF, QStringLiteral("pdf"));
        const QString document = put(retained + QStringLiteral("/Report.report.json"), "{}");
        report.reportFiles << entryFor(document, "{}", QStringLiteral("json"));
        put(retained + QStringLiteral("/Report.pdf-pages/page-1.png"), "png");
        report.reportFiles << ManifestArtifact{QStringLiteral("pages"), QStringLiteral("folder"),
                                               retained + QStringLiteral("/Report.pdf-pages")};
        put(retained + QStringLiteral("/Notizen.txt"), "mine");
    }
    void write()
    {
        put(manifestPath, QJsonDocument(run.toJson()).toJson());
        if (QFileInfo(retained).isDir())
            put(retained + QStringLiteral("/Report.report-manifest.json"), QJsonDocument(report.toJson()).toJson());
    }
    QList<QString> clean(const QList<QString>& preserving = {})
    {
        write();
        return Policy::clean(out, runID, manifestPath, preserving, root.home());
    }
};

TEST(WorkflowOutputCleanupPolicy, OnlyAuthorisedUnchangedFilesGo)
{
    Folder folder;
    const QString outside = folder.root.writeFile(QStringLiteral("elsewhere/precious.txt"), "precious");
    struct Entry {
        const char* name;
        std::function<QString(Folder&)> make;
        bool removed;
    };
    const Entry entries[] = {
        {"run output, unchanged", [](Folder& f) { return f.output(QStringLiteral("S1.vcf.gz"), "vcf"); }, true},
        {"hidden run output", [](Folder& f) { return f.output(QStringLiteral(".S1.tmp"), "tmp"); }, true},
        {"run output changed after the manifest",
         [](Folder& f) {
             const QString path = f.output(QStringLiteral("S1.tsv"), "old");
             f.put(path, "edited by the user");
             return path;
         },
         false},
        {"run output with the same size but other bytes",
         [](Folder& f) {
             const QString path = f.output(QStringLiteral("S1.txt"), "abc");
             f.put(path, "abd");
             return path;
         },
         false},
        {"file the manifest does not list", [](Folder& f) { return f.put(f.out + QStringLiteral("/mine.txt"), "x"); },
         false},
        {"listed link pointing out of the folder",
         [&](Folder& f) {
             const QString path = f.out + QStringLiteral("/link.txt");
             QFile::link(outside, path);
             f.run.outputs << entryFor(path, "precious");
             return path;
         },
         false},
        {"folder the manifest does not list",
         [](Folder& f) {
             f.put(f.out + QStringLiteral("/work/x.bam"), "x");
             return f.out + QStringLiteral("/work");
         },
         false},
        {"preserved BAM", [](Folder& f) { return f.output(QStringLiteral("S1.markdup.bam"), "bam"); }, false},
        {"preserved index", [](Folder& f) { return f.output(QStringLiteral("S1.markdup.bam.bai"), "bai"); }, false},
        {"the run manifest", [](Folder& f) { return f.manifestPath; }, false},
        {"report document, unchanged", [](Folder& f) { return f.retained + QStringLiteral("/Report.report.json"); },
         true},
        {"page folder", [](Folder& f) { return f.retained + QStringLiteral("/Report.pdf-pages"); }, true},
        {"report manifest", [](Folder& f) { return f.retained + QStringLiteral("/Report.report-manifest.json"); },
         true},
        {"the validated PDF", [](Folder& f) { return f.retained + QStringLiteral("/Report.pdf"); }, false},
        {"user file among the reports", [](Folder& f) { return f.retained + QStringLiteral("/Notizen.txt"); }, false},
    };
    QList<QString> paths;
    for (const Entry& entry : entries)
        paths << entry.make(folder);
    const QList<QString> removed = folder.clean(Policy::alignmentOutputs(folder.out, QStringLiteral("S1")));

    for (qsizetype i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(removed.contains(paths[i]), entries[i].removed) << entries[i].name;
        EXPECT_EQ(QFileInfo(paths[i]).exists() || QFileInfo(paths[i]).isSymLink(), !entries[i].removed)
            << entries[i].name;
    }
    EXPECT_EQ(removed.size(), 5);
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(folder.out + QStringLiteral("/work/x.bam")));
}

TEST(WorkflowOutputCleanupPolicy, RefusesBeforeDeletingAnything)
{
    struct Case {
        const char* name;
        std::function<void(Folder&)> change;
        Code code;
    };
    const Case cases[] = {
        {"the home folder", [](Folder& f) { f.out = f.root.home(); }, Code::unsafeOutputDirectory},
        {"the root folder", [](Folder& f) { f.out = QStringLiteral("/"); }, Code::unsafeOutputDirectory},
        {"output folder is a link",
         [](Folder& f) {
             const QString link = f.root.file(QStringLiteral("outlink"));
             QFile::link(f.out, link);
             f.out = link;
         },
         Code::unsafeOutputDirectory},
        {"retained folder missing", [](Folder& f) { QDir(f.retained).removeRecursively(); },
         Code::retainedDirectoryMissing},
        {"retained name is a file",
         [](Folder& f) {
             QDir(f.retained).removeRecursively();
             f.put(f.retained, "x");
         },
         Code::retainedDirectoryMissing},
        {"another run's manifest",
         [](Folder& f) { f.run.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); },
         Code::currentRunManifestInvalid},
        {"failed run", [](Folder& f) { f.run.status = PipelineRunStatus::failed; }, Code::currentRunManifestInvalid},
        {"no finish time", [](Folder& f) { f.run.finishedAt.reset(); }, Code::currentRunManifestInvalid},
        {"run id in lower case", [](Folder& f) { f.runID = f.runID.toLower(); }, Code::currentRunManifestInvalid},
        {"manifest outside the folder",
         [](Folder& f) { f.manifestPath = f.root.file(QStringLiteral("S1_pipeline-run-manifest.json")); },
         Code::currentRunManifestInvalid},
        {"report of another run", [](Folder& f) { f.report.pipelineRunId = QStringLiteral("X"); },
         Code::successfulPDFMissing},
        {"report without a pdf entry", [](Folder& f) { f.report.reportFiles[0].kind = QStringLiteral("html"); },
         Code::successfulPDFMissing},
        {"upper-case digest",
         [](Folder& f) { f.report.reportFiles[0].sha256 = f.report.reportFiles[0].sha256->toUpper(); },
         Code::successfulPDFMissing},
        {"63-character digest", [](Folder& f) { f.report.reportFiles[0].sha256->chop(1); }, Code::successfulPDFMissing},
        {"PDF size differs", [](Folder& f) { *f.report.reportFiles[0].byteSize += 1; }, Code::successfulPDFMissing},
        {"PDF changed after its manifest",
         [](Folder& f) { f.put(f.retained + QStringLiteral("/Report.pdf"), onePagePDF + "\n% edited\n%%EOF\n"); },
         Code::successfulPDFMissing},
        {"PDF without pages",
         [](Folder& f) {
             const QByteArray empty = makePDF(0);
             f.put(f.retained + QStringLiteral("/Report.pdf"), empty);
             f.report.reportFiles[0] =
                 entryFor(f.retained + QStringLiteral("/Report.pdf"), empty, QStringLiteral("pdf"));
         },
         Code::successfulPDFMissing},
    };
    for (const Case& c : cases) {
        Folder folder;
        const QString output = folder.output(QStringLiteral("S1.vcf.gz"), "vcf");
        c.change(folder);
        try {
            folder.clean();
            ADD_FAILURE() << c.name << ": cleaned";
        } catch (const WorkflowOutputCleanupError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
        EXPECT_TRUE(QFileInfo::exists(output)) << c.name;
        EXPECT_TRUE(QFileInfo::exists(folder.root.file(QStringLiteral("out/Rohdaten Berichte/Notizen.txt")))
                    || c.code == Code::retainedDirectoryMissing)
            << c.name;
    }
}

TEST(WorkflowOutputCleanupPolicy, PreservedEntriesMustBePlainFilesOfTheFolder)
{
    const std::pair<const char*, std::function<QString(Folder&)>> unsafe[] = {
        {"in a sub-folder", [](Folder& f) { return f.put(f.out + QStringLiteral("/sub/S1.bam"), "x"); }},
        {"a link",
         [](Folder& f) {
             const QString link = f.out + QStringLiteral("/S1.bam");
             QFile::link(f.manifestPath, link);
             return link;
         }},
        {"a folder",
         [](Folder& f) {
             QDir().mkpath(f.out + QStringLiteral("/S1.bam"));
             return f.out + QStringLiteral("/S1.bam");
         }},
    };
    for (const auto& [name, make] : unsafe) {
        Folder folder;
        const QString output = folder.output(QStringLiteral("S1.vcf.gz"), "vcf");
        folder.write();
        const QString preserved = make(folder);
        try {
            folder.clean({preserved});
            ADD_FAILURE() << name;
        } catch (const WorkflowOutputCleanupError& error) {
            EXPECT_EQ(error.code(), Code::unsafeOutputDirectory) << name;
        }
        EXPECT_TRUE(QFileInfo::exists(output)) << name;
    }
    Folder folder;
    EXPECT_NO_THROW(folder.clean({folder.out + QStringLiteral("/absent.bam")}));
}

TEST(WorkflowOutputCleanupPolicy, RecognisesPDFs)
{
    TestRoot root;
    const std::pair<const char*, bool> names[] = {{"Report.PDF", true}, {"Report.pdf.txt", false}};
    for (const auto& [name, accepted] : names)
        EXPECT_EQ(Policy::isSuccessfulPDF(root.writeFile(QLatin1String(name), onePagePDF)), accepted) << name;
    // Pages kept in a compressed object stream count too.
    EXPECT_TRUE(Policy::isSuccessfulPDF(root.writeFile(QStringLiteral("c.pdf"), makePDF(3, true))));
    EXPECT_FALSE(Policy::isSuccessfulPDF(root.writeFile(QStringLiteral("empty.pdf"), makePDF(0))));
    EXPECT_FALSE(Policy::isSuccessfulPDF(root.writeFile(QStringLiteral("garbage.pdf"), "%PDF-1.4 nothing\n%%EOF")));
    // A report cut short while it was written is no finished report.
    EXPECT_FALSE(
        Policy::isSuccessfulPDF(root.writeFile(QStringLiteral("cut.pdf"), onePagePDF.left(onePagePDF.size() - 30))));
    EXPECT_FALSE(Policy::isSuccessfulPDF(root.writeFile(QStringLiteral("headerless.pdf"), onePagePDF.mid(1))));
    const QString link = root.file(QStringLiteral("link.pdf"));
    QFile::link(root.file(QStringLiteral("c.pdf")), link);
    EXPECT_FALSE(Policy::isSuccessfulPDF(link));

    EXPECT_EQ(Policy::alignmentOutputs(QStringLiteral("/F"), QStringLiteral("S1")),
              (QList<QString>{QStringLiteral("/F/S1.markdup.bam"), QStringLiteral("/F/S1.markdup.bam.bai"),
                              QStringLiteral("/F/S1.markdup.bam.csi")}));
}

} // namespace
} // namespace veltor::test

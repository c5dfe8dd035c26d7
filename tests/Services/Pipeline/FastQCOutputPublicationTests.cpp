#include "Services/Pipeline/FastQCOutputPublication.h"

#include "Services/Pipeline/ArtifactGroupPublisher.h"
#include "Services/Pipeline/AtomicArtifactWriter.h"
#include "Services/Pipeline/FastQCPublicationError.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/FileError.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace veltor::test {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

QStringList namesOf(const QList<QString>& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

TEST(FastQCOutputPublication, LinksInputsAndPublishesTheReports)
{
    TestRoot root;
    const QList<QString> inputs{root.writeFile(QStringLiteral("in/x_1.FQ.GZ"), "r1"),
                                root.writeFile(QStringLiteral("in/x_2.fastq"), "r2")};
    const QString out = root.file(QStringLiteral("out"));
    const FastQCOutputPublication plan = FastQCOutputPublication::prepare(inputs, QStringLiteral("S"), out);
    EXPECT_EQ(namesOf(plan.inputs), (QStringList{QStringLiteral("S_R1.fastq.gz"), QStringLiteral("S_R2.fastq")}));
    EXPECT_EQ(QFileInfo(plan.inputs[0]).symLinkTarget(), inputs[0]);
    QList<QString> finals;
    for (const auto& [source, destination] : plan.outputs) {
        EXPECT_EQ(QFileInfo(source).absolutePath(), plan.directory);
        finals << destination;
    }
    EXPECT_EQ(namesOf(finals),
              (QStringList{QStringLiteral("S_R1_fastqc.html"), QStringLiteral("S_R1_fastqc.zip"),
                           QStringLiteral("S_R2_fastqc.html"), QStringLiteral("S_R2_fastqc.zip")}));

    // An empty report stops the publication before anything is published.
    for (const auto& [source, destination] : plan.outputs)
        root.writeFile(QDir(root.path()).relativeFilePath(source), QFileInfo(source).fileName().toUtf8());
    root.writeFile(QDir(root.path()).relativeFilePath(plan.outputs[3].first), {});
    try {
        plan.publish();
        ADD_FAILURE() << "published an empty report";
    } catch (const FastQCPublicationError& error) {
        EXPECT_EQ(error.code(), FastQCPublicationError::Code::incompleteResult);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("FastQC hat keine vollständige Ergebnisdatei erzeugt: S_R2_fastqc.zip"));
    }
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/S_R1_fastqc.html")));

    root.writeFile(QDir(root.path()).relativeFilePath(plan.outputs[3].first), "zip");
    plan.publish();
    QFile html(out + QStringLiteral("/S_R1_fastqc.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.readAll(), "S_R1_fastqc.html");
    EXPECT_TRUE(QDir(out).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".publishing")).isEmpty());
    // Published reports are never replaced.
    EXPECT_THROW(plan.publish(), FileError);
    EXPECT_TRUE(PipelineWorkingDirectory::removeOwned(plan.directory, {}));
}

TEST(FastQCOutputPublication, RefusesExistingReportsBeforeTheToolRuns)
{
    TestRoot root;
    const QList<QString> inputs{root.writeFile(QStringLiteral("in/x_1.fastq.gz"), "r1"),
                                root.writeFile(QStringLiteral("in/x_2.fastq.gz"), "r2")};
    const QString out = root.file(QStringLiteral("out"));
    root.writeFile(QStringLiteral("out/S_R2_fastqc.zip"), "old");
    const QString parent = VeltorRuntime::temporaryDirectory() + QStringLiteral("/Veltor/workflow/S/fastqc");
    const auto folders = [&] { return QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const QStringList before = folders();
    try {
        FastQCOutputPublication::prepare(inputs, QStringLiteral("S"), out);
        ADD_FAILURE() << "prepared over an existing report";
    } catch (const FastQCPublicationError& error) {
        EXPECT_EQ(error.code(), FastQCPublicationError::Code::destinationExists);
        EXPECT_EQ(error.fileName(), QStringLiteral("S_R2_fastqc.zip"));
    }
    EXPECT_EQ(folders(), before); // the working folder was removed again
    const FastQCOutputPublication other = FastQCOutputPublication::prepare({}, QStringLiteral("S"), out);
    EXPECT_TRUE(other.inputs.isEmpty());
    EXPECT_TRUE(other.outputs.isEmpty());
    EXPECT_TRUE(PipelineWorkingDirectory::removeOwned(other.directory, {}));
    EXPECT_THROW(
        FastQCOutputPublication::prepare({root.file(QStringLiteral("in/none.fastq"))}, QStringLiteral("S"), out),
        std::exception);
}

// --- The report set killed at every step, in a child process ---------------

const char* const crashStepVariable = "VELTOR_TEST_FASTQC_CRASH_STEP";
const char* const crashFolderVariable = "VELTOR_TEST_FASTQC_FOLDER";
const QStringList reportNames{QStringLiteral("S_R1_fastqc.html"), QStringLiteral("S_R1_fastqc.zip"),
                              QStringLiteral("S_R2_fastqc.html"), QStringLiteral("S_R2_fastqc.zip")};

// Larger than one copy buffer, so a kill can land mid-copy.
QByteArray report(qsizetype n)
{
    return QByteArray(600 * 1024, char('A' + n));
}

// The plan of a run of two inputs whose reports lie in `folder`/work.
FastQCOutputPublication plannedIn(const QString& folder)
{
    FastQCOutputPublication plan;
    plan.directory = folder + QStringLiteral("/work");
    for (const QString& name : reportNames)
        plan.outputs.append({plan.directory + u'/' + name, folder + QStringLiteral("/out/") + name});
    return plan;
}

// Entry point of the child: publishes the reports the parent prepared and
// stops itself with SIGKILL at the named group step ("commit:2").
TEST(DISABLED_FastQCPublicationChild, Run)
{
    static QByteArray crashAt;
    crashAt = qgetenv(crashStepVariable);
    const QString folder = qEnvironmentVariable(crashFolderVariable);
    ASSERT_FALSE(crashAt.isEmpty());
    ASSERT_FALSE(folder.isEmpty());
    ArtifactGroupPublisher::setStepHook([](std::string_view phase, int index) {
        if (crashAt == QByteArray(phase.data(), qsizetype(phase.size())) + ':' + QByteArray::number(index))
            ::raise(SIGKILL);
    });
    plannedIn(folder).publish();
}

TEST(FastQCOutputPublication, KilledAtAnyStepEndsWithEveryReportOrNone)
{
    TestRoot root;
    QStringList steps;
    for (const char* phase : {"copy", "backup", "commit"})
        for (qsizetype index = 0; index < reportNames.size(); ++index)
            steps << QStringLiteral("%1:%2").arg(QLatin1String(phase)).arg(index);
    steps << QStringLiteral("cleaned:0");
    for (const QString& step : std::as_const(steps)) {
        SCOPED_TRACE(step.toStdString());
        const QString folder = root.file(QString(step).replace(u':', u'-'));
        const QString out = folder + QStringLiteral("/out");
        QDir().mkpath(out);
        for (qsizetype n = 0; n < reportNames.size(); ++n)
            root.writeFile(QDir(root.path()).relativeFilePath(folder + QStringLiteral("/work/") + reportNames[n]),
                           report(n));

        QStringList environment;
        for (char** entry = environ; *entry; ++entry)
            environment << QString::fromLocal8Bit(*entry);
        environment << QLatin1String(crashStepVariable) + u'=' + step
                    << QLatin1String(crashFolderVariable) + u'=' + folder;
        SpawnOptions options;
        options.environment = environment;
        options.captureOutput = true;
        SpawnedProcess child({QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_also_run_disabled_tests"),
                              QStringLiteral("--gtest_filter=DISABLED_FastQCPublicationChild.Run")},
                             options);
        const std::optional<int> status = child.wait();
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
            << child.standardOutput().toStdString() << child.standardError().toStdString();

        // Right after the kill a report name holds nothing or the whole report.
        for (qsizetype n = 0; n < reportNames.size(); ++n) {
            const QByteArray found = contentOf(out + u'/' + reportNames[n]);
            EXPECT_TRUE(found == "<absent>" || found == report(n)) << n;
        }
        // The next publication into the folder (or this call) settles the set.
        AtomicArtifactWriter::recoverInterrupted(out);
        qsizetype present = 0;
        for (qsizetype n = 0; n < reportNames.size(); ++n) {
            const QByteArray found = contentOf(out + u'/' + reportNames[n]);
            EXPECT_TRUE(found == "<absent>" || found == report(n)) << n;
            present += found == report(n);
        }
        const bool complete = step == QLatin1String("commit:3") || step == QLatin1String("cleaned:0");
        EXPECT_EQ(present, complete ? reportNames.size() : 0);
        EXPECT_TRUE(QDir(out)
                        .entryList(QDir::Hidden | QDir::Files)
                        .filter(QRegularExpression(QStringLiteral("^\\.")))
                        .isEmpty())
            << QDir(out).entryList(QDir::Hidden | QDir::Files).join(u' ').toStdString();
        // The reports stay in the working folder until the set is published.
        EXPECT_EQ(contentOf(folder + QStringLiteral("/work/") + reportNames[0]), report(0));
    }
}

} // namespace
} // namespace veltor::test

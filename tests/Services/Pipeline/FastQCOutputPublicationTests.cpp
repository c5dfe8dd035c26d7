#include "Services/Pipeline/FastQCOutputPublication.h"

#include "Services/Pipeline/FastQCPublicationError.h"
#include "Services/Pipeline/PipelineWorkingDirectory.h"
#include "Services/Runtime/VeltorRuntime.h"
#include "Services/Runtime/FileError.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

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
    EXPECT_EQ(namesOf(finals), (QStringList{QStringLiteral("S_R1_fastqc.html"), QStringLiteral("S_R1_fastqc.zip"),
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
        EXPECT_EQ(error.errorDescription(), QStringLiteral("FastQC hat keine vollständige Ergebnisdatei erzeugt: S_R2_fastqc.zip"));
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
    EXPECT_THROW(FastQCOutputPublication::prepare({root.file(QStringLiteral("in/none.fastq"))}, QStringLiteral("S"), out),
                 std::exception);
}

} // namespace
} // namespace veltor::test

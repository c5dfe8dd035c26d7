#include "Services/Pipeline/PipelineWorkingDirectory.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

TEST(PipelineWorkingDirectory, SafePathComponents)
{
    const std::pair<const char*, const char*> cases[] = {
        {"my sample.final", "my-sample-final"},
        {"../x", "x"},
        {"---", "sample"},
        {"!?.", "sample"},
        {"", "sample"},
        {"a__b", "a__b"},
        {"_a_", "_a_"},
        {"Müller/José", "Müller-José"},
        {"a 🧬 b", "a-b"},
        {"a:b\\c", "a-b-c"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PipelineWorkingDirectory::safePathComponent(QString::fromUtf8(text)), QString::fromUtf8(expected))
            << text;
}

TEST(PipelineWorkingDirectory, PrepareMakesAFreshFolderOfTheOwnedShape)
{
    TestRoot root;
    const QString first =
        PipelineWorkingDirectory::prepare(root.tempDir(), QStringLiteral("Sample 1"), QStringLiteral("BAM-to-FASTQ"));
    const QString second =
        PipelineWorkingDirectory::prepare(root.tempDir(), QStringLiteral("Sample 1"), QStringLiteral("BAM-to-FASTQ"));
    EXPECT_NE(first, second);
    const QString parent = root.tempDir() + QStringLiteral("/Veltor/workflow/Sample-1/bam-to-fastq");
    EXPECT_EQ(QFileInfo(first).absolutePath(), parent);
    const QString name = QFileInfo(first).fileName();
    EXPECT_FALSE(QUuid::fromString(name).isNull());
    EXPECT_EQ(name, name.toLower());
    EXPECT_TRUE(QDir(first).isEmpty());

    QStringList lines;
    const auto log = [&](const QString& line) { lines << line; };
    QFile(first + QStringLiteral("/part.txt")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(PipelineWorkingDirectory::removeOwned(first, log));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    // Gone already: still reported as removed.
    EXPECT_TRUE(PipelineWorkingDirectory::removeOwned(first, log));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Arbeitsverzeichnis entfernt: ") + first);
}

TEST(PipelineWorkingDirectory, RemoveOwnedRefusesOtherShapes)
{
    TestRoot root;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString refused[] = {
        root.file(QStringLiteral("Veltor/workflow/s/c/not-a-uuid")),
        root.file(QStringLiteral("Other/workflow/s/c/") + uuid),
        root.file(QStringLiteral("Veltor/workflows/s/c/") + uuid),
        root.file(QStringLiteral("Veltor/workflow/c/") + uuid),
        root.path(),
    };
    for (const QString& folder : refused) {
        QDir().mkpath(folder);
        QStringList lines;
        EXPECT_FALSE(PipelineWorkingDirectory::removeOwned(folder, [&](const QString& line) { lines << line; }))
            << folder.toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("⚠️ Kein Veltor-Arbeitsverzeichnis, nicht entfernt: ")));
    }
    // Upper-case UUIDs and folders outside the temporary folder are owned too.
    const QString upper = root.file(QStringLiteral("elsewhere/Veltor/workflow/s/c/") + uuid.toUpper());
    QDir().mkpath(upper);
    EXPECT_TRUE(PipelineWorkingDirectory::removeOwned(upper, {}));
    EXPECT_FALSE(QFileInfo::exists(upper));
}

} // namespace
} // namespace veltor::test

#include "Services/Pipeline/ManifestArtifact.h"

#include "Services/Core/Error.h"
#include "Services/Core/FileDigest.h"
#include "support/SpecialFiles.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltor::test {
namespace {

const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
const QString abcDigest = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

// Sets the modification time of `path` to the recorded time plus `offsetNanoseconds`.
void setModificationTime(const QString& path, qint64 secondsSinceEpoch, qint64 offsetNanoseconds)
{
    const qint64 total = secondsSinceEpoch * 1000000000 + offsetNanoseconds;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(total / 1000000000);
    times[1].tv_nsec = long(total % 1000000000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        times[1].tv_sec -= 1;
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// An artifact made from a 6-byte source, with the provenance sidecar beside it.
struct Derived {
    TestRoot root;
    QString source = root.writeFile(QStringLiteral("in/sample.bam"), "source");
    QString artifact = root.writeFile(QStringLiteral("out/sample_chrM.fasta"), ">chrM\nACGT\n");
    QString sidecarPath = artifact + QStringLiteral(".veltor-artifact.json");
    static constexpr qint64 recordedSeconds = 1740816000; // 2025-03-01T08:00:00Z
    QJsonObject sidecar{{QStringLiteral("schemaVersion"), 1},
                        {QStringLiteral("artifactKind"), QStringLiteral("mtFASTA")},
                        {QStringLiteral("sampleName"), QStringLiteral("sample")},
                        {QStringLiteral("sourcePath"), source},
                        {QStringLiteral("sourceFilename"), QStringLiteral("sample.bam")},
                        {QStringLiteral("sourceModificationDate"), QStringLiteral("2025-03-01T08:00:00Z")},
                        {QStringLiteral("sourceFileSize"), 6},
                        {QStringLiteral("createdAt"), QStringLiteral("2025-03-01T09:00:00Z")}};

    Derived() { setModificationTime(source, recordedSeconds, 0); }
    std::optional<QString> freshness()
    {
        root.writeFile(QStringLiteral("out/sample_chrM.fasta.veltor-artifact.json"), QJsonDocument(sidecar).toJson());
        return ManifestArtifact::freshnessFromSidecar(artifact);
    }
};

TEST(ManifestArtifactFreshness, RulesInOrder)
{
    struct Case {
        const char* name;
        std::function<void(Derived&)> change;
        std::optional<QString> expected;
    };
    const QString current = QStringLiteral("current");
    const QString stale = QStringLiteral("stale");
    const QString foreign = QStringLiteral("foreign");
    const Case cases[] = {
        {"unchanged source", [](Derived&) {}, current},
        {"moved by exactly one second",
         [](Derived& d) { setModificationTime(d.source, Derived::recordedSeconds, 1000000000); }, current},
        {"moved back by exactly one second",
         [](Derived& d) { setModificationTime(d.source, Derived::recordedSeconds, -1000000000); }, current},
        {"moved by 1.001 seconds",
         [](Derived& d) { setModificationTime(d.source, Derived::recordedSeconds, 1001000000); }, stale},
        {"moved by one nanosecond more than a second",
         [](Derived& d) { setModificationTime(d.source, Derived::recordedSeconds, 1000000001); }, stale},
        {"source of another size",
         [](Derived& d) {
             d.root.writeFile(QStringLiteral("in/sample.bam"), "source, rewritten");
             setModificationTime(d.source, Derived::recordedSeconds, 0);
         },
         stale},
        {"source gone, whatever its size and date", [](Derived& d) { QFile::remove(d.source); }, foreign},
        {"source behind a dangling link",
         [](Derived& d) {
             const QString link = d.root.file(QStringLiteral("in/link.bam"));
             ASSERT_EQ(::symlink("/nonexistent/x.bam", QFile::encodeName(link).constData()), 0);
             d.sidecar[QStringLiteral("sourcePath")] = link;
         },
         foreign},
        {"no size and no date while the source exists",
         [](Derived& d) {
             d.root.writeFile(QStringLiteral("in/sample.bam"), "another size");
             d.sidecar.remove(QStringLiteral("sourceFileSize"));
             d.sidecar.remove(QStringLiteral("sourceModificationDate"));
         },
         current},
        {"sidecar missing a required key", [](Derived& d) { d.sidecar.remove(QStringLiteral("createdAt")); },
         std::nullopt},
        {"sidecar value of the wrong type", [](Derived& d) { d.sidecar[QStringLiteral("sourceFileSize")] = "six"; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Derived derived;
        c.change(derived);
        EXPECT_EQ(derived.freshness(), c.expected) << c.name;
    }
}

TEST(ManifestArtifactFreshness, NoSidecarOrOneThatIsNoDocumentGivesNoFreshness)
{
    Derived derived;
    EXPECT_EQ(ManifestArtifact::freshnessFromSidecar(derived.artifact), std::nullopt);
    derived.root.writeFile(QStringLiteral("out/sample_chrM.fasta.veltor-artifact.json"), "{ not json");
    EXPECT_EQ(ManifestArtifact::freshnessFromSidecar(derived.artifact), std::nullopt);

    // A FIFO or device in place of the sidecar is refused at once, not read.
    for (const auto& c : specialFileCases) {
        if (c.kind == SpecialKind::oversized)
            continue;
        QFile::remove(derived.sidecarPath);
        ASSERT_TRUE(plantSpecialFile(c.kind, derived.sidecarPath)) << c.what;
        runWithWatchdog(c.what, {derived.sidecarPath}, [&] {
            EXPECT_EQ(ManifestArtifact::freshnessFromSidecar(derived.artifact), std::nullopt) << c.what;
        });
        removeSpecialFile(derived.sidecarPath);
    }
}

TEST(ManifestArtifactFile, FillsDigestFreshnessAndSizeOrLeavesThemOut)
{
    Derived derived;
    derived.freshness(); // writes the sidecar
    const QString abc = derived.root.writeFile(QStringLiteral("out/abc.txt"), "abc");
    const QString empty = derived.root.writeFile(QStringLiteral("out/empty.txt"), "");

    EXPECT_EQ(ManifestArtifact::file(QStringLiteral("t"), QStringLiteral("txt"), abc),
              (ManifestArtifact{QStringLiteral("t"), QStringLiteral("txt"), abc, abcDigest, std::nullopt, 3}));
    // An empty file has the digest of no bytes and size 0.
    EXPECT_EQ(ManifestArtifact::file(QStringLiteral("e"), QStringLiteral("txt"), empty),
              (ManifestArtifact{QStringLiteral("e"), QStringLiteral("txt"), empty, emptyDigest, std::nullopt, 0}));
    const ManifestArtifact fasta =
        ManifestArtifact::file(QStringLiteral("mt"), QStringLiteral("fasta"), derived.artifact);
    EXPECT_EQ(fasta.freshness, QStringLiteral("current"));
    EXPECT_EQ(fasta.byteSize, quint64(QFileInfo(derived.artifact).size()));

    // A missing file: only id, kind and the path as given.
    const QString missing = derived.root.file(QStringLiteral("out/./gone.bam"));
    EXPECT_EQ(ManifestArtifact::file(QStringLiteral("m"), QStringLiteral("bam"), missing),
              (ManifestArtifact{QStringLiteral("m"), QStringLiteral("bam"), missing}));
}

class ManifestArtifactCapture : public ::testing::Test {
protected:
    std::optional<ManifestArtifact> capture(const QString& path,
                                            const CancellationToken& token = CancellationToken::none())
    {
        return ManifestArtifact::captureFile(QStringLiteral("id"), QStringLiteral("kind"), path, token);
    }
    TestRoot root;
};

TEST_F(ManifestArtifactCapture, ALinkIsHashedThroughButRecordedUnderItsStandardisedPath)
{
    const QString target = root.writeFile(QStringLiteral("data/abc.txt"), "abc");
    const QString link = root.file(QStringLiteral("out/abc-link.txt"));
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    const QString written = root.file(QStringLiteral("out/./sub/..//abc-link.txt"));
    const std::optional<ManifestArtifact> captured = capture(written);
    ASSERT_TRUE(captured);
    EXPECT_EQ(*captured,
              (ManifestArtifact{QStringLiteral("id"), QStringLiteral("kind"), link, abcDigest, std::nullopt, 3}));
}

TEST_F(ManifestArtifactCapture, WhatIsNoWholeRegularFileGivesNothingAtOnce)
{
    const QString folder = root.file(QStringLiteral("folder"));
    QDir().mkpath(folder);
    EXPECT_FALSE(capture(folder));
    EXPECT_FALSE(capture(root.file(QStringLiteral("missing.bam"))));
    EXPECT_FALSE(capture(QString()));
    for (const auto& c : specialFileCases) {
        if (c.kind == SpecialKind::oversized || c.kind == SpecialKind::directory)
            continue;
        const QString path = root.file(QStringLiteral("special.bam"));
        ASSERT_TRUE(plantSpecialFile(c.kind, path)) << c.what;
        runWithWatchdog(c.what, {path}, [&] { EXPECT_FALSE(capture(path)) << c.what; });
        removeSpecialFile(path);
    }
}

// Whether this process holds a descriptor open on `path`.
bool isOpenHere(const QString& path)
{
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (entry.symLinkTarget() == path)
            return true;
    return false;
}

TEST_F(ManifestArtifactCapture, AFileThatGrowsWhileItIsHashedGivesNothing)
{
    // 512 MiB of holes: long enough to hash that the append lands while the
    // capture still reads. A loaded machine may schedule the writer too late;
    // such an attempt proves nothing and is made again.
    bool provedOnce = false;
    for (int attempt = 0; attempt < 3 && !provedOnce; ++attempt) {
        const QString path = root.file(QStringLiteral("growing-%1.bam").arg(attempt));
        ASSERT_TRUE(plantSpecialFile(SpecialKind::oversized, path, qint64(1) << 29));
        const QString canonical = QFileInfo(path).canonicalFilePath();
        std::atomic<bool> appendedWhileOpen = false;
        std::thread writer([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!isOpenHere(canonical) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            QFile file(path);
            const bool appended = file.open(QIODevice::Append) && file.write("x", 1) == 1;
            file.close();
            appendedWhileOpen = appended && isOpenHere(canonical);
        });
        const std::optional<ManifestArtifact> captured = capture(path);
        writer.join();
        if (!appendedWhileOpen)
            continue;
        provedOnce = true;
        EXPECT_FALSE(captured);
        // Once the file holds still it is captured whole.
        const std::optional<ManifestArtifact> settled = capture(path);
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->byteSize, (quint64(1) << 29) + 1);
    }
    EXPECT_TRUE(provedOnce) << "the append never landed while the file was being hashed";
}

TEST_F(ManifestArtifactCapture, CancellationIsTheOnlyError)
{
    const QString small = root.writeFile(QStringLiteral("small.txt"), "abc");
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(capture(small, cancelled), CancellationError);
    EXPECT_THROW(capture(root.file(QStringLiteral("missing")), cancelled), CancellationError);

    // A huge sparse file (hashing it whole would take minutes): a cancel from
    // another thread ends the capture within one more read.
    const QString huge = root.file(QStringLiteral("huge.bam"));
    ASSERT_TRUE(plantSpecialFile(SpecialKind::oversized, huge, qint64(1) << 40));
    CancellationToken token;
    std::thread canceller([&token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        token.cancel();
    });
    EXPECT_THROW(capture(huge, token), CancellationError);
    canceller.join();
}

} // namespace
} // namespace veltor::test

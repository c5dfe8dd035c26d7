#include "Services/Runtime/DefaultsStore.h"
#include "Services/Runtime/LogRetentionPolicy.h"
#include "Services/Runtime/RunHistoryRetentionPolicy.h"
#include "Services/Runtime/StorageReservePolicy.h"
#include "Services/Runtime/StorageReservePreflight.h"

#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace veltor {
namespace {

// --- settings -----------------------------------------------------------------------

class StoredSetting : public ::testing::Test {
protected:
    // Writes `value` under `key` and reopens the store, so the value is read back
    // from the file as text, as after a restart.
    const DefaultsStore& storeWith(const QString& key, const QVariant& value)
    {
        {
            const auto writer = DefaultsStore::openFile(path);
            writer->setValue(key, value);
        }
        store = DefaultsStore::openFile(path);
        return *store;
    }

    test::TestRoot test;
    QString path = test.file(QStringLiteral("defaults.conf"));
    std::unique_ptr<DefaultsStore> store = DefaultsStore::openFile(path);
};

TEST_F(StoredSetting, IntegerAndFlagReadsSurviveTheTextFile)
{
    EXPECT_EQ(storeWith("n", 250).integer("n"), 250);
    EXPECT_EQ(storeWith("n", QStringLiteral(" 42 ")).integer("n"), 42);
    EXPECT_EQ(storeWith("n", 14.9).integer("n"), 14);
    EXPECT_EQ(storeWith("n", QStringLiteral("many")).integer("n"), 0);
    EXPECT_EQ(store->integer("missing"), 0);
    EXPECT_TRUE(storeWith("b", true).boolean("b"));
    EXPECT_FALSE(storeWith("b", false).boolean("b"));
    EXPECT_FALSE(store->boolean("missing"));
}

TEST_F(StoredSetting, PoliciesValidateStoredValues)
{
    struct Case {
        const char* key;
        std::optional<QVariant> stored; // none: key missing
        int expected;
    };
    const Case cases[] = {
        {LogRetentionPolicy::defaultsKey, std::nullopt, 7},
        {LogRetentionPolicy::defaultsKey, 14, 7},
        {LogRetentionPolicy::defaultsKey, 0, 7},
        {LogRetentionPolicy::defaultsKey, 30, 30},
        {LogRetentionPolicy::defaultsKey, 365, 365},
        {RunHistoryRetentionPolicy::defaultsKey, std::nullopt, 100},
        {RunHistoryRetentionPolicy::defaultsKey, 75, 100},
        {RunHistoryRetentionPolicy::defaultsKey, 25, 25},
        {RunHistoryRetentionPolicy::defaultsKey, 500, 500},
        {RunHistoryRetentionPolicy::defaultsKey, QStringLiteral("junk"), 100},
        {StorageReservePolicy::defaultsKey, std::nullopt, 20},
        {StorageReservePolicy::defaultsKey, 0, 20},
        {StorageReservePolicy::defaultsKey, 2000, 20},
        {StorageReservePolicy::defaultsKey, -5, 20},
        {StorageReservePolicy::defaultsKey, 1, 1},
        {StorageReservePolicy::defaultsKey, 1024, 1024},
        {StorageReservePolicy::defaultsKey, 4294967297LL, 20}, // must not wrap to 1
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        QFile::remove(path);
        store = DefaultsStore::openFile(path);
        const DefaultsStore& defaults = c.stored ? storeWith(key, *c.stored) : *store;
        const int read = key == QLatin1StringView(LogRetentionPolicy::defaultsKey)
            ? LogRetentionPolicy::configuredDays(defaults)
            : key == QLatin1StringView(RunHistoryRetentionPolicy::defaultsKey)
            ? RunHistoryRetentionPolicy::configuredLimit(defaults)
            : StorageReservePolicy::configuredGB(defaults);
        EXPECT_EQ(read, c.expected) << c.key << " = " << (c.stored ? c.stored->toString().toStdString() : "<missing>");
    }
}

// --- session log names ------------------------------------------------------------------

TEST(LogRetentionPolicy, ManagedSessionLogNames)
{
    struct Case {
        const char* name;
        bool managed;
    };
    const Case cases[] = {
        {"veltor_20240101.log", true},
        {"veltor_20240101.log.3", true},
        {"veltor_20240101.log.+3", true},
        {"veltor_20240101.log.0", false},
        {"veltor_20240101.log.-1", false},
        {"veltor_20240101.log.x", false},
        {"veltor_20240101.txt", false},
        {"veltor_20240101.txt.3", false},
        {"veltor_process_runtime_ABC.jsonl", false},
        {"Veltor_20240101.log", false},
        {"other.log", false},
        {"veltor_20240101.log.99999999999999999999", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogRetentionPolicy::isManagedSessionLog(QStringLiteral("/logs/") + QLatin1StringView(c.name)),
                  c.managed)
            << c.name;
}

TEST(LogRetentionPolicy, SessionMembership)
{
    const QString session = QStringLiteral("/logs/veltor_a.log");
    EXPECT_TRUE(LogRetentionPolicy::belongsToSession(session, session));
    EXPECT_TRUE(LogRetentionPolicy::belongsToSession(QStringLiteral("/logs/./veltor_a.log"), session));
    EXPECT_TRUE(LogRetentionPolicy::belongsToSession(QStringLiteral("/logs/veltor_a.log.2"), session));
    EXPECT_FALSE(LogRetentionPolicy::belongsToSession(QStringLiteral("/logs/veltor_a.log.0"), session));
    EXPECT_FALSE(LogRetentionPolicy::belongsToSession(QStringLiteral("/logs/veltor_b.log.2"), session));
    EXPECT_FALSE(LogRetentionPolicy::belongsToSession(QStringLiteral("/other/veltor_a.log.2"), session));
}

// --- pruning ---------------------------------------------------------------------------

class LogFolder : public ::testing::Test {
protected:
    QString write(const QString& name, const QDateTime& modified)
    {
        const QString path = test.writeFile(QStringLiteral("logs/") + name, "log");
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(modified, QFileDevice::FileModificationTime))
            ADD_FAILURE() << "cannot date " << path.toStdString();
        return path;
    }

    test::TestRoot test;
    QString folder = test.path() + QStringLiteral("/logs");
    // A whole second, so that file times hit the cut-off exactly.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    QDateTime cutoff = now.addDays(-7);
};

TEST_F(LogFolder, PrunesOldLogsOfOtherSessionsOldestFirst)
{
    const QString current = write(QStringLiteral("veltor_current.log"), now.addYears(-1));
    write(QStringLiteral("veltor_current.log.2"), now.addYears(-1));
    const QString atCutoff = write(QStringLiteral("veltor_edge.log"), cutoff);
    const QString justOlder = write(QStringLiteral("veltor_edge_b.log"), cutoff.addSecs(-1));
    const QString segment = write(QStringLiteral("veltor_old.log.4"), now.addDays(-30));
    const QString sameDateB = write(QStringLiteral("veltor_z.log"), now.addDays(-40));
    const QString sameDateA = write(QStringLiteral("veltor_y.log"), now.addDays(-40));
    write(QStringLiteral("veltor_recent.log"), now.addDays(-1));
    write(QStringLiteral(".veltor_hidden.log"), now.addYears(-1));
    write(QStringLiteral("notes.txt"), now.addYears(-1));
    QDir().mkpath(folder + QStringLiteral("/veltor_folder.log"));
    const QString linkTarget = write(QStringLiteral("target.txt"), now.addYears(-1));
    ASSERT_EQ(::symlink(QFile::encodeName(linkTarget).constData(),
                        QFile::encodeName(folder + QStringLiteral("/veltor_link.log")).constData()),
              0);
    Q_UNUSED(atCutoff);

    const QStringList eligible = LogRetentionPolicy::filesEligibleForPruning(folder, current, 7, now);
    EXPECT_EQ(eligible, (QStringList{sameDateA, sameDateB, segment, justOlder}));

    // An unsupported day count means a week; a year keeps everything here.
    EXPECT_EQ(LogRetentionPolicy::filesEligibleForPruning(folder, current, 14, now), eligible);
    EXPECT_TRUE(LogRetentionPolicy::filesEligibleForPruning(folder, current, 365, now).isEmpty());
    EXPECT_TRUE(LogRetentionPolicy::filesEligibleForPruning(folder + "/missing", current, 7, now).isEmpty());
}

// --- storage reserve ------------------------------------------------------------------

TEST(StorageReservePreflight, EvaluatesDistinctFoldersAgainstTheReserve)
{
    using Status = StorageReservePreflightResult::Status;
    constexpr qint64 gib = qint64(1) << 30;
    const auto capacities = [](std::map<QString, std::optional<qint64>> table) {
        return [table](const QString& directory) {
            const auto found = table.find(directory);
            return found == table.end() ? std::optional<qint64>() : found->second;
        };
    };

    const auto none = StorageReservePreflight::evaluate({}, 20, capacities({}));
    EXPECT_EQ(none.status, Status::unknownCapacity);
    EXPECT_FALSE(none.lowestAvailableBytes());
    EXPECT_TRUE(none.canProceed());

    const auto same = StorageReservePreflight::evaluate(
        {QStringLiteral("/data/out/"), QStringLiteral("/data/./out"), QStringLiteral("relative/out")}, 20,
        capacities({{QStringLiteral("/data/out"), 20 * gib}}));
    EXPECT_EQ(same.status, Status::sufficient); // exactly the reserve is enough
    EXPECT_EQ(same.minimumBytes, 20 * gib);
    EXPECT_EQ(same.checks, (QList<StorageReserveVolumeCheck>{{QStringLiteral("/data/out"), 20 * gib}}));

    const auto below = StorageReservePreflight::evaluate({QStringLiteral("/unknown"), QStringLiteral("/small")},
                                                         0, // 0 GiB means the default 20
                                                         capacities({{QStringLiteral("/small"), 3 * gib}}));
    EXPECT_EQ(below.status, Status::belowReserve);
    EXPECT_EQ(below.minimumBytes, 21'474'836'480);
    EXPECT_EQ(below.lowestAvailableBytes(), 3 * gib);
    EXPECT_FALSE(below.canProceed());

    const auto negative =
        StorageReservePreflight::evaluate({QStringLiteral("/odd")}, 1, capacities({{QStringLiteral("/odd"), -5}}));
    EXPECT_EQ(negative.status, Status::belowReserve);
    EXPECT_EQ(negative.checks.front().availableBytes, 0);

    const auto unknown = StorageReservePreflight::evaluate({QStringLiteral("/known"), QStringLiteral("/unknown")}, 1,
                                                           capacities({{QStringLiteral("/known"), 2 * gib}}));
    EXPECT_EQ(unknown.status, Status::unknownCapacity);
}

TEST(StorageReservePreflight, ReadsTheRealVolume)
{
    test::TestRoot test;
    const auto available = StorageReservePreflight::rawAvailableCapacity(test.path());
    ASSERT_TRUE(available);
    EXPECT_GE(*available, 0);
    EXPECT_FALSE(StorageReservePreflight::rawAvailableCapacity(test.path() + QStringLiteral("/missing")));
}

} // namespace
} // namespace veltor

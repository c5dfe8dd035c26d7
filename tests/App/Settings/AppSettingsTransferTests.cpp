#include "App/Settings/AppSettingsTransfer.h"
#include "App/Settings/PreferencesState.h"
#include "Platform/PosixError.h"

#include "PreferencesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace veltor {
namespace {

using namespace Qt::StringLiterals;

class SettingsTransfer : public test::PreferencesFixture {
protected:
    // The exported file of a fresh instance, as an object to edit.
    QJsonObject exportedObject()
    {
        const auto p = load();
        return QJsonDocument::fromJson(p->exportedSettingsData()).object();
    }
    static QByteArray bytes(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

    // Imports into a fresh instance with non-default values; returns it.
    std::unique_ptr<PreferencesState> importInto(const QJsonObject& file)
    {
        auto p = load();
        test::setNonDefaults(*p);
        p->importSettingsData(bytes(file));
        return p;
    }
};

TEST_F(SettingsTransfer, ExportAndImportRoundTrip)
{
    auto source = load();
    test::setNonDefaults(*source);
    const QByteArray data = source->exportedSettingsData();

    const QJsonObject object = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(object.size(), 41);
    EXPECT_FALSE(object.contains(u"debugEnabled"_s));
    EXPECT_EQ(object.value(u"schemaVersion"_s).toInteger(), 1);
    EXPECT_EQ(object.value(u"runHistoryRetention"_s), QJsonValue(500));
    EXPECT_EQ(object.value(u"logRetention"_s), QJsonValue(90));
    EXPECT_EQ(object.value(u"cacheWarningSizeGB"_s), QJsonValue(42));
    // Keys appear in sorted order in the text itself.
    qsizetype previous = -1;
    for (const QString& key : object.keys()) {
        const qsizetype at = data.indexOf(QByteArray("\"") + key.toUtf8() + "\":");
        EXPECT_GT(at, previous) << key.toStdString();
        previous = at;
    }

    AppSettingsTransferSnapshot expected = source->makeTransferSnapshot();
    source.reset();
    auto target = std::make_unique<PreferencesState>(*store);
    target->resetAllPreferences();
    target->importSettingsData(data);
    // A sorter this version does not offer is not taken over.
    expected.pipelineSorter = u"samtools"_s;
    EXPECT_EQ(target->makeTransferSnapshot(), expected);
    // Imported values are written through.
    reopen();
    EXPECT_EQ(store->value(u"resourceProfile"_s).toString(), u"balanced");
    EXPECT_EQ(store->value(u"appLanguagePreference"_s).toString(), u"en");
}

TEST_F(SettingsTransfer, UnknownLanguageTextsExportAsSystem)
{
    const auto p = load();
    p->setAppLanguagePreference(u"fr"_s);
    const QJsonObject object = QJsonDocument::fromJson(p->exportedSettingsData()).object();
    EXPECT_EQ(object.value(u"appLanguage"_s).toString(), u"system");
}

TEST_F(SettingsTransfer, FutureVersionIsRefusedBeforeAnythingElse)
{
    const auto p = load();
    test::setNonDefaults(*p);
    const AppSettingsTransferSnapshot before = p->makeTransferSnapshot();
    QJsonObject file{{u"schemaVersion"_s, 2}, {u"runHistoryRetention"_s, u"garbage"_s}};
    try {
        p->importSettingsData(bytes(file));
        ADD_FAILURE() << "a version 2 file was taken";
    } catch (const AppSettingsTransferError& error) {
        EXPECT_EQ(error, AppSettingsTransferError(AppSettingsTransferError::UnsupportedSchemaVersion{2}));
        EXPECT_TRUE(error.errorDescription().contains(u"2"_s));
    }
    EXPECT_EQ(p->makeTransferSnapshot(), before);

    AppSettingsTransferSnapshot snapshot = before;
    snapshot.schemaVersion = 3;
    EXPECT_THROW(p->applyTransferSnapshot(snapshot), AppSettingsTransferError);
    EXPECT_EQ(p->makeTransferSnapshot(), before);
}

TEST_F(SettingsTransfer, BadFilesChangeNothing)
{
    const QJsonObject valid = exportedObject();
    const auto edited = [&](const QString& key, const QJsonValue& value) {
        QJsonObject object = valid;
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return bytes(object);
    };
    struct Case {
        const char* what;
        QByteArray data;
    };
    const Case cases[] = {
        {"not JSON", "settings, please"},
        {"empty", ""},
        {"an array", "[1, 2]"},
        {"truncated", bytes(valid).left(40)},
        {"no version", edited(u"schemaVersion"_s, QJsonValue::Undefined)},
        {"version as text", edited(u"schemaVersion"_s, u"1"_s)},
        {"fractional version", edited(u"schemaVersion"_s, 1.5)},
        {"retention outside its list", edited(u"runHistoryRetention"_s, 75)},
        {"log retention outside its list", edited(u"logRetention"_s, 14)},
        {"required key missing", edited(u"alertSoundEnabled"_s, QJsonValue::Undefined)},
        {"required key null", edited(u"resourceProfile"_s, QJsonValue::Null)},
        {"wrong type", edited(u"useSystemFont"_s, u"yes"_s)},
        {"unknown case", edited(u"resourceProfile"_s, u"turbo"_s)},
        {"language in capitals", edited(u"appLanguage"_s, u"DE"_s)},
        {"unknown scan policy", edited(u"interruptedRunScanPolicy"_s, u"Ask"_s)},
        {"optional of wrong type", edited(u"updateChannel"_s, 3)},
    };
    const auto p = load();
    test::setNonDefaults(*p);
    const AppSettingsTransferSnapshot before = p->makeTransferSnapshot();
    const auto storedValues = [&] {
        QVariantMap values;
        for (const QString& key : store->allKeys())
            values.insert(key, store->value(key));
        return values;
    };
    const QVariantMap storedBefore = storedValues();
    for (const Case& c : cases) {
        try {
            p->importSettingsData(c.data);
            ADD_FAILURE() << c.what << " was taken";
        } catch (const Error& error) {
            EXPECT_FALSE(error.errorDescription().isEmpty()) << c.what;
        }
        EXPECT_EQ(p->makeTransferSnapshot(), before) << c.what;
        EXPECT_EQ(storedValues(), storedBefore) << c.what;
    }
}

TEST_F(SettingsTransfer, ABadFieldSaysTheChosenFileIsNoSettingsExport)
{
    // The chosen file is the user's, not stored data of ours: the message must
    // name the file as the problem, and the field.
    const QJsonObject valid = exportedObject();
    struct Case {
        const char* key;
        QByteArray value; // JSON text, so numbers beyond double-to-integer range stay as written
    };
    const Case cases[] = {
        {"schemaVersion", "1e300"},       {"schemaVersion", "-1e300"},         {"schemaVersion", "9.3e18"},
        {"cacheWarningSizeGB", "1e300"},  {"minimumFreeStorageGB", "-9.3e18"}, {"useSystemFont", "\"yes\""},
        {"resourceProfile", "\"turbo\""}, {"alertSoundEnabled", "null"},
    };
    const Language saved = Localization::interfaceLanguage();
    const auto p = load();
    test::setNonDefaults(*p);
    const AppSettingsTransferSnapshot before = p->makeTransferSnapshot();
    for (const Case& c : cases) {
        QJsonObject object = valid;
        object.insert(QString::fromLatin1(c.key), u"placeholder"_s);
        QByteArray data = bytes(object);
        data.replace("\"placeholder\"", c.value);
        try {
            p->importSettingsData(data);
            ADD_FAILURE() << c.key << " = " << c.value.toStdString() << " was taken";
        } catch (const AppSettingsTransferError& error) {
            const auto* field = std::get_if<AppSettingsTransferError::InvalidField>(&error.value());
            ASSERT_NE(field, nullptr) << c.key << " = " << c.value.toStdString();
            EXPECT_EQ(field->key, QString::fromLatin1(c.key));
            Localization::setInterfaceLanguage(Language::german);
            const QString german = error.errorDescription();
            Localization::setInterfaceLanguage(Language::english);
            const QString english = error.errorDescription();
            EXPECT_TRUE(german.contains(u"gewählte Datei"_s)) << german.toStdString();
            EXPECT_FALSE(german.contains(u"gespeicherten Daten"_s)) << german.toStdString();
            EXPECT_TRUE(german.contains(QString::fromLatin1(c.key))) << german.toStdString();
            EXPECT_TRUE(english.contains(u"chosen file"_s)) << english.toStdString();
        }
        EXPECT_EQ(p->makeTransferSnapshot(), before) << c.key;
    }
    Localization::setInterfaceLanguage(saved);
}

TEST_F(SettingsTransfer, MissingOptionalKeysFollowTheirRules)
{
    QJsonObject file = exportedObject();
    for (const char* key : {"errorPopupsEnabled", "automaticUpdateDownloadsEnabled", "updateChannel",
                            "autoDeleteIntermediates", "bwaMarkSecondary", "fastqTrimEnabled", "pipelineAligner",
                            "pipelineMarkdup", "haplogrepVersion", "haplogrep3Tree"})
        file.remove(QString::fromLatin1(key));
    file.insert(u"debugEnabled"_s, true);
    file.insert(u"somethingNewer"_s, u"ignored"_s);
    const auto p = importInto(file);
    EXPECT_TRUE(p->errorPopupsEnabled());
    EXPECT_FALSE(p->automaticUpdateDownloadsEnabled());
    EXPECT_EQ(p->updateChannel(), UpdateChannel::beta);
    EXPECT_TRUE(p->autoDeleteIntermediates());
    EXPECT_TRUE(p->bwaMarkSecondary());
    EXPECT_FALSE(p->fastqTrimEnabled());
    EXPECT_EQ(p->pipelineAligner(), u"minimap2");
    EXPECT_EQ(p->pipelineMarkdup(), u"picard");
    EXPECT_EQ(p->haplogrepVersion(), u"v2");
    EXPECT_EQ(p->haplogrep3Tree(), u"phylotree-fu@1.0");
    EXPECT_FALSE(store->contains(u"debugEnabled"_s));
}

TEST_F(SettingsTransfer, ImportedValuesAreChecked)
{
    struct Case {
        const char* key;
        QJsonValue value;
        std::function<bool(const PreferencesState&)> holds;
    };
    const Case cases[] = {
        {"cacheWarningSizeGB", 0, [](const auto& p) { return p.maxCacheSizeGB() == 5; }},
        {"cacheWarningSizeGB", -3, [](const auto& p) { return p.maxCacheSizeGB() == 5; }},
        {"cacheWarningSizeGB", 500, [](const auto& p) { return p.maxCacheSizeGB() == 100; }},
        {"cacheWarningSizeGB", 37, [](const auto& p) { return p.maxCacheSizeGB() == 37; }},
        {"minimumFreeStorageGB", 500, [](const auto& p) { return p.minimumFreeStorageGB() == 500; }},
        {"minimumFreeStorageGB", 0, [](const auto& p) { return p.minimumFreeStorageGB() == 20; }},
        {"minimumFreeStorageGB", 2000, [](const auto& p) { return p.minimumFreeStorageGB() == 20; }},
        {"colorSchemePreference", u"blue"_s, [](const auto& p) { return p.colorSchemePreference() == u"system"; }},
        {"colorSchemePreference", u"light"_s, [](const auto& p) { return p.colorSchemePreference() == u"light"; }},
        {"dockIconPreference", u"blue"_s, [](const auto& p) { return p.dockIconPreference() == u"auto"; }},
        {"pipelineAligner", u"novoalign"_s, [](const auto& p) { return p.pipelineAligner() == u"minimap2"; }},
        {"pipelineAligner", u"bwa"_s, [](const auto& p) { return p.pipelineAligner() == u"bwa"; }},
        {"pipelineSorter", u"samtools"_s, [](const auto& p) { return p.pipelineSorter() == u"samtools"; }},
        {"pipelineMarkdup", u"sambamba"_s, [](const auto& p) { return p.pipelineMarkdup() == u"picard"; }},
        {"haplogrepVersion", u"v9"_s, [](const auto& p) { return p.haplogrepVersion() == u"v2"; }},
        {"interruptedRunScanPolicy", u"automatic"_s,
         [](const auto& p) { return p.interruptedRunScanPolicy() == InterruptedRunScanPolicy::ask; }},
        {"appLanguage", u"de"_s, [](const auto& p) { return p.appLanguagePreference() == u"de"; }},
    };
    for (const Case& c : cases) {
        QJsonObject file = exportedObject();
        file.insert(QString::fromLatin1(c.key), c.value);
        const auto p = importInto(file);
        EXPECT_TRUE(c.holds(*p)) << c.key << " = " << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    }
}

TEST_F(SettingsTransfer, OnlyPlainTreeNamesAreTaken)
{
    const std::pair<QString, bool> cases[] = {
        {u"phylotree-rcrs@17.2"_s, true},
        {u"phylotree-rsrs_17.1"_s, true},
        {u"phylotree-rcrs @17.2"_s, false},
        {u"phylotree-rcrs/../17.2"_s, false},
        {u"phylotree-rcrs@17.2ä"_s, false},
        {u"Phylotree-rcrs@17.2"_s, false},
        {u"phylotree-"_s + QString(118, u'a'), true},
        {u"phylotree-"_s + QString(119, u'a'), false},
        {u"--output=/etc/passwd"_s, false},
        {QString(), false},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(PreferencesState::isSafeHaplogrepTree(name), safe) << name.toStdString();
        QJsonObject file = exportedObject();
        file.insert(u"haplogrep3Tree"_s, name);
        const auto p = importInto(file);
        EXPECT_EQ(p->haplogrep3Tree(), safe ? name : u"phylotree-fu@1.0"_s) << name.toStdString();
    }
}

// --- file access ---

class SettingsFile : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.path() + u'/' + QString::fromLatin1(name); }
    QTemporaryDir dir{VeltorRuntime::temporaryDirectory() + QStringLiteral("/settings-file-XXXXXX")};
};

bool refused(const std::function<void()>& work)
{
    try {
        work();
    } catch (const AppSettingsFileTransferError& error) {
        return !error.errorDescription().isEmpty();
    }
    return false;
}

TEST_F(SettingsFile, WritesAtomicallyAndReadsBack)
{
    const QString target = path("Veltor-Einstellungen.json");
    AppSettingsFileTransfer::write("first", target);
    AppSettingsFileTransfer::write("second", target);
    EXPECT_EQ(AppSettingsFileTransfer::read(target), QByteArray("second"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"Veltor-Einstellungen.json"_s});
    AppSettingsFileTransfer::write(QByteArray(), path("empty.json"));
    EXPECT_EQ(AppSettingsFileTransfer::read(path("empty.json")), QByteArray());
}

TEST_F(SettingsFile, SizeLimitIsExact)
{
    const QByteArray limit(AppSettingsFileTransfer::maximumFileBytes, 'x');
    AppSettingsFileTransfer::write(limit, path("limit.json"));
    EXPECT_EQ(AppSettingsFileTransfer::read(path("limit.json")).size(), limit.size());

    const QByteArray over = limit + 'x';
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::write(over, path("over.json")); }));
    EXPECT_FALSE(QFile::exists(path("over.json")));
    QFile file(path("over.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(over);
    file.close();
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::read(path("over.json")); }));
}

TEST_F(SettingsFile, RefusesLinksFoldersAndRelativePaths)
{
    AppSettingsFileTransfer::write("{}", path("real.json"));
    ASSERT_TRUE(QFile::link(path("real.json"), path("link.json")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));

    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::read(path("link.json")); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::read(path("folder")); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::read(path("missing.json")); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::read(u"relative.json"_s); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::write("{}", path("folder")); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::write("{}", path("link.json")); }));
    EXPECT_TRUE(refused([&] { AppSettingsFileTransfer::write("{}", u"relative.json"_s); }));
    // The link's target was not written through it.
    EXPECT_EQ(AppSettingsFileTransfer::read(path("real.json")), QByteArray("{}"));
    EXPECT_THROW(AppSettingsFileTransfer::write("{}", path("missing-folder/settings.json")), PosixError);
}

TEST_F(SettingsFile, ExportedFileImportsThroughTheFileLayer)
{
    const QString target = path("settings.json");
    QTemporaryDir storeDir(VeltorRuntime::temporaryDirectory() + QStringLiteral("/store-XXXXXX"));
    const auto defaults = DefaultsStore::openFile(storeDir.path() + u"/defaults.conf"_s);
    PreferencesState preferences(*defaults);
    test::setNonDefaults(preferences);
    AppSettingsFileTransfer::write(preferences.exportedSettingsData(), target);
    const AppSettingsTransferSnapshot exported = preferences.makeTransferSnapshot();
    preferences.resetAllPreferences();
    preferences.importSettingsData(AppSettingsFileTransfer::read(target));
    AppSettingsTransferSnapshot expected = exported;
    expected.pipelineSorter = u"samtools"_s;
    EXPECT_EQ(preferences.makeTransferSnapshot(), expected);
    kx::KXFontSwitch::useSystemFont.store(false);
}

TEST(SettingsFileName, DefaultNameIsLocalised)
{
    const Language saved = Localization::interfaceLanguage();
    Localization::setInterfaceLanguage(Language::german);
    EXPECT_EQ(AppSettingsFileTransfer::defaultFileName(), u"Veltor-Einstellungen.json");
    Localization::setInterfaceLanguage(saved);
}

} // namespace
} // namespace veltor

#include "Services/Presets/PresetManager.h"

#include "Platform/PosixError.h"
#include "Services/Core/JsonCoding.h"
#include "Services/Presets/BuiltInPresets.h"
#include "Services/Presets/PresetError.h"
#include "Services/Runtime/DefaultsStore.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltor {
namespace {

const QString fastqToBAM = QStringLiteral("00000000-0010-0000-0000-000000000010");
const QString fastqToMicroarray = QStringLiteral("00000000-0006-0000-0000-000000000006");
const QString completeReport = QStringLiteral("00000000-0009-0000-0000-000000000009");
const QString fastqCompleteReport = QStringLiteral("00000000-0011-0000-0000-000000000011");
const QStringList builtInFiles{fastqToBAM + ".json", fastqToMicroarray + ".json", completeReport + ".json",
                               fastqCompleteReport + ".json"};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A user preset as an older version or another tool might have written it.
QJsonObject userPreset(const QString& id, const QString& name, const QJsonArray& steps = {},
                       std::optional<double> createdAt = 800'000'000.0)
{
    QJsonObject object{
        {"id", id}, {"name", name}, {"description", "von Hand"}, {"icon", "star"}, {"pipelineSteps", steps}};
    if (createdAt)
        object.insert("createdAt", *createdAt);
    return object;
}

QJsonObject step(const QString& id, const QString& type)
{
    return {{"id", id}, {"type", type}, {"isEnabled", true}};
}

QStringList names(const QList<WorkflowPreset>& presets)
{
    QStringList result;
    for (const WorkflowPreset& preset : presets)
        result.append(preset.name);
    return result;
}

QStringList ids(const QList<WorkflowPreset>& presets)
{
    QStringList result;
    for (const WorkflowPreset& preset : presets)
        result.append(json::uuidText(preset.id));
    return result;
}

class PresetStore : public ::testing::Test {
protected:
    QString presetsFolder() const { return root + "/Home/Veltor/presets"; }
    QString oldFolder() const { return root + "/Application Support/Veltor/presets"; }
    QString presetFile(const QString& name) const { return presetsFolder() + u'/' + name; }
    QString writePreset(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(presetsFolder());
        QFile file(presetFile(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return file.fileName();
    }
    QString writeOldPreset(const QString& name, const QByteArray& content) const
    {
        QDir().mkpath(oldFolder());
        QFile file(oldFolder() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return file.fileName();
    }
    QStringList jsonFiles() const
    {
        QStringList files = QDir(presetsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files);
        files.sort();
        return files;
    }

    test::TestRoot test;
    QString root = test.path() + QStringLiteral("/root");
    VeltorRuntimeContext context{root, false, std::nullopt, {}};
    std::unique_ptr<DefaultsStore> defaults = DefaultsStore::openFile(test.path() + QStringLiteral("/defaults.conf"));
    PresetManager store{context, *defaults};
};

// ---- Seeding ----------------------------------------------------------------------

TEST_F(PresetStore, FirstLoadSeedsTheBuiltInsOnceAndShowsTheirDefinitions)
{
    EXPECT_EQ(store.presetsDirectory(), presetsFolder());
    const QList<WorkflowPreset> first = store.loadAll();
    EXPECT_EQ(ids(first), (QStringList{fastqToBAM, fastqToMicroarray, completeReport, fastqCompleteReport}));
    EXPECT_EQ(first, BuiltInPresets::allBuiltIn());
    EXPECT_TRUE(store.skippedPresetNames().isEmpty());
    EXPECT_EQ(jsonFiles(), [] {
        QStringList s = builtInFiles;
        s.sort();
        return s;
    }());
    QStringList seeded = defaults->value("seededBuiltInPresetIDs").toStringList();
    seeded.sort();
    EXPECT_EQ(seeded, (QStringList{fastqToMicroarray, completeReport, fastqToBAM, fastqCompleteReport}));
    // The seeded file is the built-in in the file form.
    EXPECT_EQ(readAll(presetFile(fastqToBAM + ".json")), PresetManager::fileData(first.first()));

    // Idempotent: a second load writes nothing.
    const ino_t inode = inodeOf(presetFile(completeReport + ".json"));
    EXPECT_EQ(store.loadAll(), first);
    EXPECT_EQ(inodeOf(presetFile(completeReport + ".json")), inode);
    EXPECT_TRUE(store.skippedPresetNames().isEmpty());
}

TEST_F(PresetStore, AMissingBuiltInFileIsWrittenAgainAndAnEditedOneIsLeftAsItIs)
{
    store.loadAll();
    ASSERT_TRUE(QFile::remove(presetFile(fastqToMicroarray + ".json")));
    QJsonObject edited = QJsonDocument::fromJson(readAll(presetFile(fastqToBAM + ".json"))).object();
    edited.insert("name", "Von Hand umbenannt");
    const QByteArray editedBytes = json(edited);
    writePreset(fastqToBAM + ".json", editedBytes);

    const QList<WorkflowPreset> presets = store.loadAll();
    EXPECT_TRUE(QFile::exists(presetFile(fastqToMicroarray + ".json")));
    EXPECT_EQ(presets.first().name, QStringLiteral("FASTQ → BAM (hs38d1)"));
    EXPECT_EQ(readAll(presetFile(fastqToBAM + ".json")), editedBytes);
    EXPECT_EQ(presets.size(), 4);
}

TEST_F(PresetStore, APresetsPathThatIsAFileIsReportedNotFatal)
{
    QDir().mkpath(root + "/Home/Veltor");
    QFile blocker(presetsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_TRUE(store.loadAll().isEmpty());
    const QStringList skipped = store.skippedPresetNames();
    ASSERT_EQ(skipped.size(), 5) << skipped.join("\n").toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(skipped.at(i).startsWith(json::uuidText(BuiltInPresets::allBuiltIn().at(i).id) + " (seeding: "))
            << skipped.at(i).toStdString();
        EXPECT_TRUE(skipped.at(i).endsWith(u')'));
    }
    EXPECT_TRUE(skipped.at(4).startsWith("presetsDirectory (readdir: ")) << skipped.at(4).toStdString();
    EXPECT_FALSE(defaults->contains("seededBuiltInPresetIDs"));
}

// ---- Migration --------------------------------------------------------------------

TEST_F(PresetStore, UserPresetsMoveOnceFromTheOldFolder)
{
    const QString mine = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString taken = QStringLiteral("22222222-2222-4222-8222-222222222222");
    const QByteArray mineBytes = json(userPreset(mine, "Alt"));
    writeOldPreset(mine + ".json", mineBytes);
    writeOldPreset("broken.json", "{ not json");
    QJsonObject oldBuiltIn = userPreset(QStringLiteral("00000000-0007-0000-0000-000000000007"), "HLA");
    oldBuiltIn.insert("isBuiltIn", true);
    writeOldPreset("hla.json", json(oldBuiltIn));
    writeOldPreset(taken + ".json", json(userPreset(taken, "Alte Fassung")));
    writePreset(taken + ".json", json(userPreset(taken, "Neue Fassung")));

    const QStringList loaded = names(store.loadAll());
    EXPECT_TRUE(loaded.contains("Alt"));
    EXPECT_TRUE(loaded.contains("Neue Fassung"));
    EXPECT_FALSE(loaded.contains("Alte Fassung"));
    EXPECT_FALSE(QFile::exists(presetFile("broken.json")));
    EXPECT_FALSE(QFile::exists(presetFile("hla.json")));
    EXPECT_TRUE(defaults->boolean("presetsMigratedToHomeDir"));
    EXPECT_TRUE(QFile::exists(oldFolder() + u'/' + mine + ".json")); // left in place

    // Once done, never again: a preset that appears later in the old folder stays there.
    const QString late = QStringLiteral("33333333-3333-4333-8333-333333333333");
    writeOldPreset(late + ".json", json(userPreset(late, "Spät")));
    EXPECT_FALSE(names(store.loadAll()).contains("Spät"));
}

TEST_F(PresetStore, MigrationCopiesUnchangedAndRetriesAfterAFailure)
{
    const QString first = QStringLiteral("44444444-4444-4444-8444-444444444444");
    const QString second = QStringLiteral("55555555-5555-4555-8555-555555555555");
    const QByteArray firstBytes = json(userPreset(first, "Erstes", {}, std::nullopt));
    writeOldPreset(first + ".json", firstBytes);
    writeOldPreset(second + ".json", json(userPreset(second, "Zweites")));
    // A link in the way makes the copy of the second fail: test isolation refuses
    // to write through it.
    QDir().mkpath(presetsFolder());
    ASSERT_TRUE(QFile::link(test.path() + "/outside.json", presetFile(second + ".json")));

    store.migrateFromOldDirectoryIfNeeded();
    EXPECT_EQ(readAll(presetFile(first + ".json")), firstBytes); // byte for byte
    const QStringList skipped = store.skippedPresetNames();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.first().startsWith(second + ".json (migration: ")) << skipped.first().toStdString();
    EXPECT_FALSE(defaults->contains("presetsMigratedToHomeDir"));

    ASSERT_TRUE(QFile::remove(presetFile(second + ".json")));
    EXPECT_TRUE(names(store.loadAll()).contains("Zweites"));
    EXPECT_TRUE(store.skippedPresetNames().isEmpty());
    EXPECT_TRUE(defaults->boolean("presetsMigratedToHomeDir"));
}

TEST_F(PresetStore, WithoutAnOldFolderTheMigrationStaysPending)
{
    store.loadAll();
    EXPECT_FALSE(defaults->contains("presetsMigratedToHomeDir"));
}

// ---- Loading ----------------------------------------------------------------------

TEST_F(PresetStore, OnlyReadableJsonFilesAreTakenAndTheRestIsReportedByName)
{
    const QString good = QStringLiteral("66666666-6666-4666-8666-666666666666");
    const QString capital = QStringLiteral("77777777-7777-4777-8777-777777777777");
    writePreset(good + ".json", json(userPreset(good, "Gut")));
    writePreset(capital + ".JSON", json(userPreset(capital, "Großgeschrieben")));
    writePreset("notes.txt", "keine Presets");
    writePreset("broken.json", "{\"id\": ");
    writePreset("nameless.json", json(QJsonObject{{"id", good}, {"description", "x"}, {"icon", "y"}}));
    QJsonObject retired = userPreset(QStringLiteral("00000000-0007-0000-0000-000000000007"), "HLA-Analyse");
    retired.insert("isBuiltIn", true);
    writePreset("retired.json", json(retired));
    // Nothing writes to this one: reading it must not wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(presetFile("pipe.json")).constData(), 0600), 0);

    const QList<WorkflowPreset> presets = store.loadAll();
    EXPECT_EQ(names(presets).mid(4), QStringList{"Gut"});
    QStringList skipped = store.skippedPresetNames();
    skipped.sort();
    ASSERT_EQ(skipped.size(), 4) << skipped.join("\n").toStdString();
    EXPECT_TRUE(skipped.at(0).startsWith("broken.json: ")) << skipped.at(0).toStdString();
    EXPECT_TRUE(skipped.at(1).startsWith("nameless.json: ")) << skipped.at(1).toStdString();
    EXPECT_TRUE(skipped.at(1).contains("name")) << skipped.at(1).toStdString();
    EXPECT_TRUE(skipped.at(2).startsWith("pipe.json: ")) << skipped.at(2).toStdString();
    EXPECT_EQ(skipped.at(3), QStringLiteral("retired.json (obsoletes Built-in übersprungen)"));
    EXPECT_EQ(readAll(presetFile("broken.json")), "{\"id\": "); // never touched
}

TEST_F(PresetStore, LinksOutOfTheFolderAreSkippedWithoutBeingRead)
{
    // A valid preset outside the folder: followed, it would load.
    const QString outsideID = QStringLiteral("99999999-9999-4999-8999-999999999991");
    const QString outside = test.writeFile("elsewhere/outside.json", json(userPreset(outsideID, "Draußen")));
    const QString insideID = QStringLiteral("99999999-9999-4999-8999-999999999992");
    QDir().mkpath(presetFile("kept"));
    writePreset("kept/inside.preset", json(userPreset(insideID, "Drinnen")));
    ASSERT_TRUE(QFile::link(outside, presetFile("absolute.json")));
    ASSERT_EQ(
        ::symlink("../../../../elsewhere/outside.json", QFile::encodeName(presetFile("relative.json")).constData()), 0);
    ASSERT_TRUE(QFile::exists(presetFile("relative.json"))); // the relative link does reach the file
    ASSERT_EQ(::symlink("kept/inside.preset", QFile::encodeName(presetFile("alias.json")).constData()), 0);
    // The old folder's links out are not taken over either.
    QDir().mkpath(oldFolder());
    ASSERT_TRUE(QFile::link(outside, oldFolder() + "/old-link.json"));

    const QStringList loaded = names(store.loadAll());
    EXPECT_TRUE(loaded.contains("Drinnen")) << loaded.join(", ").toStdString();
    EXPECT_FALSE(loaded.contains("Draußen")) << loaded.join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(presetFile("old-link.json")));
    const QStringList skipped = store.skippedPresetNames();
    for (const char* name : {"absolute.json", "relative.json"})
        EXPECT_TRUE(skipped.contains(QString::fromLatin1(name) + " (Verknüpfung aus dem Preset-Ordner übersprungen)"))
            << name << ": " << skipped.join("\n").toStdString();
}

TEST_F(PresetStore, AnOldUserFileIsRewrittenOnceInTheCurrentForm)
{
    const QString id = QStringLiteral("88888888-8888-4888-8888-888888888888");
    const QString shared = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
    const QString path = writePreset(
        "mine.json", json(userPreset(id, "Doppelt", {step(shared, "alignFASTQ"), step(shared, "callVariants")})));

    const QList<WorkflowPreset> first = store.loadAll();
    const WorkflowPreset& preset = first.last();
    EXPECT_EQ(preset.name, QStringLiteral("Doppelt"));
    ASSERT_EQ(preset.pipelineSteps.size(), 2);
    EXPECT_EQ(json::uuidText(preset.pipelineSteps.at(0).id), shared);
    EXPECT_NE(preset.pipelineSteps.at(1).id, preset.pipelineSteps.at(0).id);
    EXPECT_EQ(preset.referenceVeltor, QStringLiteral("hs38d1")); // derived from the steps
    EXPECT_EQ(readAll(path), PresetManager::fileData(preset));
    EXPECT_TRUE(store.skippedPresetNames().isEmpty());

    const ino_t inode = inodeOf(path);
    EXPECT_EQ(store.loadAll(), first); // same identifiers: read from the rewritten file
    EXPECT_EQ(inodeOf(path), inode);   // and not written again
}

TEST_F(PresetStore, AUserPresetWithUnknownStepsIsListedNotedAndLeftAlone)
{
    const QString id = QStringLiteral("99999999-9999-4999-8999-999999999999");
    const QByteArray bytes = json(userPreset(id, "Zukunft",
                                             {step("AAAAAAAA-0000-4000-8000-000000000001", "alignFASTQ"),
                                              step("AAAAAAAA-0000-4000-8000-000000000002", "quantumPhasing"),
                                              step("AAAAAAAA-0000-4000-8000-000000000003", "dreamReport")}));
    const QString path = writePreset("future.json", bytes);

    const QList<WorkflowPreset> presets = store.loadAll();
    EXPECT_EQ(presets.last().name, QStringLiteral("Zukunft"));
    EXPECT_EQ(store.presetsWithUnsupportedSteps(), QStringList{"Zukunft: quantumPhasing, dreamReport"});
    EXPECT_EQ(readAll(path), bytes);
    const std::optional<QString> warning =
        PresetManager::unsupportedStepsWarningMessage(store.presetsWithUnsupportedSteps());
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->contains("Zukunft: quantumPhasing, dreamReport"));
    EXPECT_FALSE(PresetManager::unsupportedStepsWarningMessage({}));
}

TEST_F(PresetStore, PresetsAreSortedByCreationTimeAfterTheBuiltIns)
{
    const QString undated = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000001");
    const QString older = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
    const QString newer = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000003");
    writePreset("c.json", json(userPreset(newer, "Neuer", {}, 700'000'000.0)));
    writePreset("a.json", json(userPreset(undated, "Ohne Datum", {}, std::nullopt)));
    writePreset("b.json", json(userPreset(older, "Älter", {}, 600'000'000.0)));

    // No creation date reads as 1970, between the first two built-ins.
    EXPECT_EQ(ids(store.loadAll()),
              (QStringList{fastqToBAM, undated, fastqToMicroarray, completeReport, fastqCompleteReport, older, newer}));
}

// ---- Save, delete -------------------------------------------------------------------

TEST_F(PresetStore, SavedPresetsComeBackNormalisedFromTheirOwnFile)
{
    const QUuid duplicate = QUuid::createUuid();
    WorkflowPreset preset({.id = QUuid::createUuid(),
                           .name = QStringLiteral("Gespeichert"),
                           .description = QStringLiteral("d"),
                           .icon = QStringLiteral("star"),
                           .createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                           .pipelineSteps = {{duplicate, PipelineStepType::callVariants, true},
                                             {duplicate, PipelineStepType::vcfFilter, false}}});
    store.save(preset);
    const QString path = presetFile(json::uuidText(preset.id) + ".json");
    ASSERT_TRUE(QFile::exists(path));
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.contains("\n    \"createdAt\"")) << bytes.toStdString(); // pretty-printed
    EXPECT_LT(bytes.indexOf("\"createdAt\""), bytes.indexOf("\"description\""));

    const WorkflowPreset loaded = store.loadAll().last();
    EXPECT_EQ(loaded.id, preset.id);
    EXPECT_EQ(loaded.requiredTools, (QStringList{"bcftools", "samtools", "tabix"}));
    EXPECT_NE(loaded.pipelineSteps.at(0).id, loaded.pipelineSteps.at(1).id);

    store.deletePreset(loaded);
    EXPECT_FALSE(QFile::exists(path));
    try {
        store.deletePreset(loaded);
        ADD_FAILURE() << "deleting a missing file must fail";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST_F(PresetStore, BuiltInsCannotBeChangedThroughTheStore)
{
    store.loadAll();
    const WorkflowPreset builtIn = BuiltInPresets::allBuiltIn().first();
    try {
        store.save(builtIn);
        ADD_FAILURE() << "saved a built-in";
    } catch (const PresetError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Built-in Presets können nicht verändert werden."));
    }
    try {
        store.deletePreset(builtIn);
        ADD_FAILURE() << "deleted a built-in";
    } catch (const PresetError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Built-in Presets können nicht gelöscht werden."));
    }
    EXPECT_TRUE(QFile::exists(presetFile(fastqToBAM + ".json")));
    store.deletePreset(builtIn, true);
    EXPECT_FALSE(QFile::exists(presetFile(fastqToBAM + ".json")));
}

// ---- Import, export -----------------------------------------------------------------

TEST_F(PresetStore, ExportAndImportKeepEveryStepIncludingUnknownKinds)
{
    const QString id = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000001");
    const WorkflowPreset original =
        WorkflowPreset::fromJson(userPreset(id, "Mit Zukunft",
                                            {step("AAAAAAAA-0000-4000-8000-000000000001", "alignFASTQ"),
                                             step("AAAAAAAA-0000-4000-8000-000000000002", "quantumPhasing"),
                                             step("AAAAAAAA-0000-4000-8000-000000000003", "extractMicroarray")}));
    ASSERT_TRUE(original.unsupportedPipelineSteps);

    const QByteArray exported = store.exportPresets({original});
    const QJsonDocument document = QJsonDocument::fromJson(exported);
    ASSERT_TRUE(document.isArray());
    EXPECT_EQ(document.array().size(), 1);

    const QList<WorkflowPreset> imported = store.importPresets(exported);
    ASSERT_EQ(imported.size(), 1);
    EXPECT_EQ(imported.first(), original.applyingPipelineDerivedRequirements());
    ASSERT_TRUE(imported.first().unsupportedPipelineSteps);
    EXPECT_EQ(imported.first().unsupportedPipelineSteps->first().rawType, QStringLiteral("quantumPhasing"));
    EXPECT_EQ(imported.first().unsupportedPipelineSteps->first().originalIndex, 1);
    EXPECT_TRUE(store.lastImportSkippedEntries().isEmpty());

    // Exporting the import again gives the same bytes.
    EXPECT_EQ(store.exportPresets(imported), exported);
}

TEST_F(PresetStore, ABrokenImportElementIsSkippedWhenOthersDecode)
{
    const QJsonArray three{userPreset("DDDDDDDD-0000-4000-8000-000000000001", "Eins"), QJsonObject{{"id", "kaputt"}},
                           userPreset("DDDDDDDD-0000-4000-8000-000000000003", "Drei")};
    const QList<WorkflowPreset> imported = store.importPresets(QJsonDocument(three).toJson());
    EXPECT_EQ(names(imported), (QStringList{"Eins", "Drei"}));
    const QStringList skipped = store.lastImportSkippedEntries();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped.first().startsWith("#2: ")) << skipped.first().toStdString();
    const std::optional<QString> warning = PresetManager::importSkippedWarningMessage(skipped);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->contains(skipped.first()));

    EXPECT_TRUE(store.importPresets("[]").isEmpty());
    EXPECT_TRUE(store.lastImportSkippedEntries().isEmpty()); // emptied by every import
}

TEST_F(PresetStore, AWhollyUnusableImportFails)
{
    EXPECT_THROW(store.importPresets(QJsonDocument(QJsonArray{QJsonObject{{"name", "x"}}}).toJson()), JsonDecodeError);
    EXPECT_EQ(store.lastImportSkippedEntries().size(), 1);
    EXPECT_THROW(store.importPresets(json(userPreset("DDDDDDDD-0000-4000-8000-000000000001", "Objekt"))),
                 PresetManager::DataError);
    EXPECT_THROW(store.importPresets("not json"), PresetManager::DataError);
    EXPECT_THROW(store.importPresets("[1, 2]"), PresetManager::DataError);
}

TEST(PresetImport, PreparedImportsAvoidClashesWithWhatIsThere)
{
    const auto preset = [](const char* id, const char* name, bool builtIn = false) {
        WorkflowPreset p({.id = *json::uuidFromText(QString::fromLatin1(id)),
                          .name = QString::fromUtf8(name),
                          .description = QStringLiteral("d"),
                          .icon = QStringLiteral("i")});
        p.isBuiltIn = builtIn;
        return p;
    };
    const QList<WorkflowPreset> existing{preset("EEEEEEEE-0000-4000-8000-000000000001", "Mein Preset")};
    const QList<WorkflowPreset> imported{
        preset("EEEEEEEE-0000-4000-8000-000000000002", " mein preset\n"),   // same name, other case: out
        preset("EEEEEEEE-0000-4000-8000-000000000001", "  Neuer Name  "),   // same id, new name: new id
        preset("EEEEEEEE-0000-4000-8000-000000000003", "NEUER NAME"),       // clashes with the one before
        preset("EEEEEEEE-0000-4000-8000-000000000004", " \t "),             // empty name: out
        preset("00000000-0010-0000-0000-000000000010", "Importiert", true), // loses the flag
    };
    const QList<WorkflowPreset> prepared = PresetManager::preparedImportedPresets(imported, existing);
    ASSERT_EQ(prepared.size(), 2);
    EXPECT_EQ(prepared.at(0).name, QStringLiteral("Neuer Name"));
    EXPECT_NE(prepared.at(0).id, existing.first().id);
    EXPECT_EQ(prepared.at(1).name, QStringLiteral("Importiert"));
    EXPECT_FALSE(prepared.at(1).isBuiltIn);
    EXPECT_EQ(json::uuidText(prepared.at(1).id), QStringLiteral("00000000-0010-0000-0000-000000000010"));
}

} // namespace
} // namespace veltor

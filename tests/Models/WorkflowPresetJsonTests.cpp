#include "Models/LossyWorkflowPipelineStep.h"
#include "Models/WorkflowPreset.h"
#include "Services/Core/JsonCoding.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace veltor {
namespace {

const QString presetID = QStringLiteral("6B1C4F1E-2A4D-4C8B-9E52-0A1B2C3D4E5F");
const QString stepA = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
const QString stepX = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000002");
const QString stepB = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000003");

QJsonObject parse(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << text;
    return document.object();
}

// The four required keys, plus whatever a case adds.
QJsonObject minimal(const QJsonObject& extra = {})
{
    QJsonObject object{{"id", presetID}, {"name", "Mein Preset"}, {"description", "Beschreibung"}, {"icon", "star"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject step(const QString& id, const QString& type, bool enabled = true)
{
    return QJsonObject{{"id", id}, {"type", type}, {"isEnabled", enabled}};
}

QUuid uuid(const QString& text)
{
    return *json::uuidFromText(text);
}

TEST(WorkflowPresetJson, AbsentKeysTakeTheirDefaults)
{
    const WorkflowPreset preset = WorkflowPreset::fromJson(minimal());
    EXPECT_EQ(preset.id, uuid(presetID));
    EXPECT_EQ(preset.name, QStringLiteral("Mein Preset"));
    EXPECT_EQ(preset.description, QStringLiteral("Beschreibung"));
    EXPECT_EQ(preset.icon, QStringLiteral("star"));
    EXPECT_EQ(preset.iconBackground, QStringLiteral("#8E8E93"));
    EXPECT_FALSE(preset.isBuiltIn);
    EXPECT_FALSE(preset.referenceVeltor);
    EXPECT_FALSE(preset.outputSubdirectory);
    EXPECT_EQ(preset.pipelineAligner, QStringLiteral("bwa"));
    EXPECT_EQ(preset.splitReadsMode, QStringLiteral("supplementary"));
    EXPECT_EQ(preset.pipelineMarkdup, QStringLiteral("samtools"));
    EXPECT_FALSE(preset.fastqTrimEnabled);
    EXPECT_EQ(preset.haplogrepVersion, QStringLiteral("v3"));
    EXPECT_EQ(preset.haplogrepTree, QStringLiteral("phylotree-rcrs@17.2"));
    EXPECT_TRUE(preset.requiredTools.isEmpty());
    EXPECT_TRUE(preset.requiredReferences.isEmpty());
    EXPECT_TRUE(preset.requiredMicroarrayPanels.isEmpty());
    EXPECT_FALSE(preset.microarrayOutputFormats);
    EXPECT_EQ(preset.recommendedDiskGB, 0);
    EXPECT_EQ(preset.createdAt, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(preset.pipelineSteps.isEmpty());
    EXPECT_FALSE(preset.unsupportedPipelineSteps);

    // Written back: every always-written key, none of the absent optional ones.
    const QJsonObject written = preset.toJson();
    EXPECT_EQ(
        written.keys(),
        (QStringList{"createdAt", "description", "haplogrepTree", "haplogrepVersion", "icon", "iconBackground", "id",
                     "isBuiltIn", "name", "pipelineAligner", "pipelineMarkdup", "pipelineSteps", "recommendedDiskGB",
                     "requiredMicroarrayPanels", "requiredReferences", "requiredTools", "splitReadsMode"}));
    EXPECT_EQ(written.value("createdAt").toDouble(), -978307200.0);
    EXPECT_EQ(WorkflowPreset::fromJson(written), preset);
}

TEST(WorkflowPresetJson, ExplicitNullIsReadAsAbsent)
{
    const WorkflowPreset preset = WorkflowPreset::fromJson(minimal(parse(R"({
        "iconBackground": null, "isBuiltIn": null, "referenceVeltor": null, "pipelineAligner": null,
        "fastqTrimEnabled": null, "requiredTools": null, "microarrayOutputFormats": null,
        "recommendedDiskGB": null, "createdAt": null, "pipelineSteps": null, "unsupportedPipelineSteps": null})")));
    EXPECT_EQ(preset, WorkflowPreset::fromJson(minimal()));
}

TEST(WorkflowPresetJson, EveryFieldSurvivesWritingAndReading)
{
    WorkflowPreset preset({
        .id = uuid(presetID),
        .name = QStringLiteral("Alles"),
        .description = QStringLiteral("Jedes Feld gesetzt"),
        .icon = QStringLiteral("cross.case"),
        .iconBackground = QStringLiteral("#12AB34"),
        .isBuiltIn = true,
        .referenceVeltor = QStringLiteral("GRCh38"),
        .outputSubdirectory = QStringLiteral("Ausgabe"),
        .pipelineAligner = QStringLiteral("minimap2"),
        .splitReadsMode = QStringLiteral("secondary"),
        .pipelineMarkdup = QStringLiteral("picard"),
        .fastqTrimEnabled = false,
        .haplogrepVersion = QStringLiteral("v2"),
        .haplogrepTree = QStringLiteral("phylotree-fu-rcrs@1.2"),
        .requiredTools = {QStringLiteral("samtools"), QStringLiteral("minimap2")},
        .requiredReferences = {QStringLiteral("t1k-kir-reference")},
        .requiredMicroarrayPanels = {QStringLiteral("veltor-plus-hg38")},
        .microarrayOutputFormats = QStringList{QStringLiteral("CombinedKit"), QStringLiteral("VeltorDeep")},
        .recommendedDiskGB = 350,
        .createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, Qt::UTC),
        .pipelineSteps = {{uuid(stepA), PipelineStepType::alignFASTQ, true},
                          {uuid(stepB), PipelineStepType::kirT1KAnalysis, false}},
        .unsupportedPipelineSteps =
            QList<UnsupportedWorkflowPipelineStep>{{uuid(stepX), QStringLiteral("futureKind"), false, 1},
                                                   {std::nullopt, QStringLiteral("otherKind"), true, 5}},
    });
    const QJsonObject written = preset.toJson();
    EXPECT_EQ(written.value("id").toString(), presetID);
    EXPECT_EQ(written.value("createdAt").toDouble(), 721'692'800.5);
    EXPECT_EQ(written.value("recommendedDiskGB").toInteger(), 350);
    EXPECT_FALSE(written.value("unsupportedPipelineSteps").toArray().at(1).toObject().contains("id"));

    // Through the text form, as a preset file would be.
    const QByteArray file = QJsonDocument(written).toJson(QJsonDocument::Indented);
    EXPECT_EQ(WorkflowPreset::fromJson(QJsonDocument::fromJson(file).object()), preset);
}

TEST(WorkflowPresetJson, IdentifiersAreWrittenUpperCaseAndReadInAnyCase)
{
    const WorkflowPreset preset = WorkflowPreset::fromJson(minimal(QJsonObject{
        {"id", presetID.toLower()},
        {"pipelineSteps", QJsonArray{step(stepA.toLower(), "qcCheck")}},
    }));
    EXPECT_EQ(preset.id, uuid(presetID));
    const QJsonObject written = preset.toJson();
    EXPECT_EQ(written.value("id").toString(), presetID);
    EXPECT_EQ(written.value("pipelineSteps").toArray().at(0).toObject().value("id").toString(), stepA);
}

TEST(WorkflowPresetJson, UnknownKeysAreIgnored)
{
    EXPECT_EQ(WorkflowPreset::fromJson(minimal(QJsonObject{{"futureSetting", 42}, {"PipelineAligner", "minimap2"}})),
              WorkflowPreset::fromJson(minimal()));
}

TEST(WorkflowPresetJson, RetiredDuplicateMarkerReadsAsSamtools)
{
    EXPECT_EQ(WorkflowPreset::fromJson(minimal(QJsonObject{{"pipelineMarkdup", "sambamba"}})).pipelineMarkdup,
              QStringLiteral("samtools"));
    EXPECT_EQ(WorkflowPreset::fromJson(minimal(QJsonObject{{"pipelineMarkdup", "Sambamba"}})).pipelineMarkdup,
              QStringLiteral("Sambamba"));
}

TEST(WorkflowPresetJson, RetiredCallerNeverReachesTheToolList)
{
    const QJsonArray tools{"GATK", "samtools", "gatk", "samtools"};
    const QStringList expected{QStringLiteral("samtools"), QStringLiteral("samtools")};
    EXPECT_EQ(WorkflowPreset::fromJson(minimal(QJsonObject{{"requiredTools", tools}})).requiredTools, expected);

    const WorkflowPreset built({.id = uuid(presetID),
                                .requiredTools = {QStringLiteral("GATK"), QStringLiteral("samtools"),
                                                  QStringLiteral("gatk"), QStringLiteral("samtools")}});
    EXPECT_EQ(built.requiredTools, expected);
    EXPECT_EQ(WorkflowPreset::removingRetiredCaller({QStringLiteral("gatk4"), QStringLiteral("GaTk")}),
              QStringList{QStringLiteral("gatk4")});
}

// Every file that must not load, with the key the reader complains about.
struct BrokenCase {
    const char* what;
    QJsonObject preset;
};

TEST(WorkflowPresetJson, BrokenFilesFailToRead)
{
    auto without = [](const char* key) {
        QJsonObject object = minimal();
        object.remove(QString::fromUtf8(key));
        return object;
    };
    auto withSteps = [](const QJsonValue& element) {
        return minimal(QJsonObject{{"pipelineSteps", QJsonArray{element}}});
    };
    auto withUnsupported = [](const char* entry) {
        return minimal(QJsonObject{{"unsupportedPipelineSteps", QJsonArray{parse(entry)}}});
    };
    const BrokenCase cases[] = {
        {"missing id", without("id")},
        {"missing name", without("name")},
        {"missing description", without("description")},
        {"missing icon", without("icon")},
        {"null name", minimal(QJsonObject{{"name", QJsonValue::Null}})},
        {"id not text", minimal(QJsonObject{{"id", 7}})},
        {"id malformed", minimal(QJsonObject{{"id", "6B1C4F1E-2A4D-4C8B-9E52"}})},
        {"name not text", minimal(QJsonObject{{"name", 3}})},
        {"iconBackground not text", minimal(QJsonObject{{"iconBackground", 1}})},
        {"isBuiltIn text", minimal(QJsonObject{{"isBuiltIn", "true"}})},
        {"referenceVeltor number", minimal(QJsonObject{{"referenceVeltor", 38}})},
        {"fastqTrimEnabled number", minimal(QJsonObject{{"fastqTrimEnabled", 1}})},
        {"requiredTools text", minimal(QJsonObject{{"requiredTools", "samtools"}})},
        {"requiredTools element number", minimal(QJsonObject{{"requiredTools", QJsonArray{"samtools", 1}}})},
        {"microarrayOutputFormats element bool", minimal(QJsonObject{{"microarrayOutputFormats", QJsonArray{true}}})},
        {"recommendedDiskGB fraction", minimal(QJsonObject{{"recommendedDiskGB", 1.5}})},
        {"recommendedDiskGB text", minimal(QJsonObject{{"recommendedDiskGB", "250"}})},
        {"createdAt text", minimal(QJsonObject{{"createdAt", "2024-01-01"}})},
        {"pipelineSteps object", minimal(QJsonObject{{"pipelineSteps", QJsonObject{}}})},
        {"step not an object", withSteps("alignFASTQ")},
        {"step without type", withSteps(parse(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "isEnabled": true})"))},
        {"step type not text",
         withSteps(parse(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "type": 4, "isEnabled": true})"))},
        {"known step without id", withSteps(parse(R"({"type": "qcCheck", "isEnabled": true})"))},
        {"known step malformed id", withSteps(parse(R"({"id": "nope", "type": "qcCheck", "isEnabled": true})"))},
        {"known step without switch",
         withSteps(parse(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "type": "qcCheck"})"))},
        {"known step switch as text",
         withSteps(parse(R"({"id": "AAAAAAAA-0000-4000-8000-000000000001", "type": "qcCheck", "isEnabled": "true"})"))},
        {"unsupportedPipelineSteps text", minimal(QJsonObject{{"unsupportedPipelineSteps", "x"}})},
        {"unsupported entry not an object", minimal(QJsonObject{{"unsupportedPipelineSteps", QJsonArray{1}}})},
        {"unsupported entry without rawType", withUnsupported(R"({"isEnabled": true, "originalIndex": 0})")},
        {"unsupported entry without switch", withUnsupported(R"({"rawType": "x", "originalIndex": 0})")},
        {"unsupported entry without index", withUnsupported(R"({"rawType": "x", "isEnabled": true})")},
        {"unsupported entry fractional index",
         withUnsupported(R"({"rawType": "x", "isEnabled": true, "originalIndex": 1.5})")},
        {"unsupported entry malformed id",
         withUnsupported(R"({"id": "zz", "rawType": "x", "isEnabled": true, "originalIndex": 0})")},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(WorkflowPreset::fromJson(c.preset), JsonDecodeError);
    }
}

TEST(WorkflowPresetJson, TheFailingStepIsNamedInTheError)
{
    const QJsonObject preset = minimal(QJsonObject{
        {"pipelineSteps",
         QJsonArray{step(stepA, "qcCheck"), parse(R"({"id": "nope", "type": "qcCheck", "isEnabled": true})")}},
    });
    try {
        WorkflowPreset::fromJson(preset);
        FAIL() << "a malformed step identifier must fail the reading";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.key(), QStringLiteral("pipelineSteps[1].id"));
    }
}

TEST(WorkflowPresetJson, UnknownStepKindStaysInItsPlaceAcrossVersions)
{
    // A newer version wrote A, X, B where X is a kind this version does not know.
    const QJsonObject fromNewerVersion = minimal(QJsonObject{
        {"pipelineSteps",
         QJsonArray{step(stepA, "alignFASTQ"), step(stepX, "futureKind", false), step(stepB, "qcCheck")}},
    });
    const WorkflowPreset read = WorkflowPreset::fromJson(fromNewerVersion);
    EXPECT_EQ(read.pipelineSteps,
              (QList<WorkflowPipelineStepDefinition>{{uuid(stepA), PipelineStepType::alignFASTQ, true},
                                                     {uuid(stepB), PipelineStepType::qcCheck, true}}));
    ASSERT_TRUE(read.unsupportedPipelineSteps);
    EXPECT_EQ(*read.unsupportedPipelineSteps,
              (QList<UnsupportedWorkflowPipelineStep>{{uuid(stepX), QStringLiteral("futureKind"), false, 1}}));

    // This version saves it: X is kept apart, with its position.
    const QJsonObject saved = read.toJson();
    EXPECT_EQ(saved.value("pipelineSteps").toArray().size(), 2);
    EXPECT_EQ(saved.value("unsupportedPipelineSteps").toArray(),
              (QJsonArray{
                  QJsonObject{{"id", stepX}, {"rawType", "futureKind"}, {"isEnabled", false}, {"originalIndex", 1}}}));

    // Loading and saving again with this version changes nothing.
    const WorkflowPreset reread = WorkflowPreset::fromJson(saved);
    EXPECT_EQ(reread, read);
    EXPECT_EQ(reread.toJson(), saved);

    // A version that knows X's kind (played here by giving X a kind this version
    // knows) puts X back between A and B with its identifier and switch.
    QJsonObject knownAgain = saved;
    QJsonArray unsupported = saved.value("unsupportedPipelineSteps").toArray();
    QJsonObject entry = unsupported.at(0).toObject();
    entry.insert("rawType", "vcfFilter");
    unsupported.replace(0, entry);
    knownAgain.insert("unsupportedPipelineSteps", unsupported);
    const WorkflowPreset restored = WorkflowPreset::fromJson(knownAgain);
    EXPECT_EQ(restored.pipelineSteps,
              (QList<WorkflowPipelineStepDefinition>{{uuid(stepA), PipelineStepType::alignFASTQ, true},
                                                     {uuid(stepX), PipelineStepType::vcfFilter, false},
                                                     {uuid(stepB), PipelineStepType::qcCheck, true}}));
    EXPECT_FALSE(restored.unsupportedPipelineSteps);
    EXPECT_FALSE(restored.toJson().contains("unsupportedPipelineSteps"));
}

TEST(WorkflowPresetJson, UnknownStepKindsNeverFailTheReading)
{
    struct Case {
        const char* element;
        std::optional<QString> id;
        bool isEnabled;
    };
    const Case cases[] = {
        {R"({"type": "future", "id": "AAAAAAAA-0000-4000-8000-000000000002", "isEnabled": false})", stepX, false},
        {R"({"type": "future", "id": "not-a-uuid", "isEnabled": false})", std::nullopt, false},
        {R"({"type": "future", "id": 12})", std::nullopt, true},
        {R"({"type": "future", "isEnabled": "yes"})", std::nullopt, true},
        {R"({"type": "future", "isEnabled": null})", std::nullopt, true},
        // Letter case matters: this is not the alignment step.
        {R"({"type": "AlignFASTQ", "isEnabled": "nope"})", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const QJsonObject element = parse(c.element);
        const WorkflowPreset preset =
            WorkflowPreset::fromJson(minimal(QJsonObject{{"pipelineSteps", QJsonArray{element}}}));
        EXPECT_TRUE(preset.pipelineSteps.isEmpty());
        ASSERT_TRUE(preset.unsupportedPipelineSteps);
        ASSERT_EQ(preset.unsupportedPipelineSteps->size(), 1);
        const UnsupportedWorkflowPipelineStep& kept = preset.unsupportedPipelineSteps->at(0);
        EXPECT_EQ(kept.rawType, element.value("type").toString());
        EXPECT_EQ(kept.id, c.id ? std::optional<QUuid>(uuid(*c.id)) : std::nullopt);
        EXPECT_EQ(kept.isEnabled, c.isEnabled);
        EXPECT_EQ(kept.originalIndex, 0);
    }
}

WorkflowPipelineStepDefinition known(const QString& id, PipelineStepType type)
{
    return {uuid(id), type, true};
}

LossyWorkflowPipelineStep lossyKnown(const QString& id, PipelineStepType type)
{
    return {known(id, type), std::nullopt, std::nullopt, true};
}

TEST(LossyWorkflowPipelineStep, ReturningStepsGoBackToTheirPositions)
{
    using T = PipelineStepType;
    const QString s1 = QStringLiteral("11111111-0000-4000-8000-000000000001");
    const QString s2 = QStringLiteral("11111111-0000-4000-8000-000000000002");
    const QString r1 = QStringLiteral("22222222-0000-4000-8000-000000000001");
    const QString r2 = QStringLiteral("22222222-0000-4000-8000-000000000002");
    const QList<LossyWorkflowPipelineStep> two{lossyKnown(s1, T::alignFASTQ), lossyKnown(s2, T::callVariants)};
    const QList<LossyWorkflowPipelineStep> one{lossyKnown(s1, T::alignFASTQ)};

    struct Case {
        const char* what;
        QList<LossyWorkflowPipelineStep> elements;
        QList<UnsupportedWorkflowPipelineStep> previous;
        QList<WorkflowPipelineStepDefinition> expected;
    };
    const Case cases[] = {
        {"index past the end appends",
         two,
         {{uuid(r1), "qcCheck", true, 7}},
         {known(s1, T::alignFASTQ), known(s2, T::callVariants), known(r1, T::qcCheck)}},
        {"negative index goes first",
         two,
         {{uuid(r1), "qcCheck", true, -3}},
         {known(r1, T::qcCheck), known(s1, T::alignFASTQ), known(s2, T::callVariants)}},
        {"equal indexes: each inserted at the index in stored order",
         one,
         {{uuid(r1), "qcCheck", true, 1}, {uuid(r2), "vcfFilter", true, 1}},
         {known(s1, T::alignFASTQ), known(r2, T::vcfFilter), known(r1, T::qcCheck)}},
        {"entries are placed in index order, not stored order",
         one,
         {{uuid(r2), "vcfFilter", true, 1}, {uuid(r1), "qcCheck", true, 0}},
         {known(r1, T::qcCheck), known(r2, T::vcfFilter), known(s1, T::alignFASTQ)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LossyWorkflowPipelineStep::Split split = LossyWorkflowPipelineStep::split(c.elements, c.previous);
        EXPECT_EQ(split.steps, c.expected);
        EXPECT_TRUE(split.unsupported.isEmpty());
    }
}

TEST(LossyWorkflowPipelineStep, StillUnknownEntriesFollowTheNewlyFoundOnes)
{
    const QString s1 = QStringLiteral("11111111-0000-4000-8000-000000000001");
    const LossyWorkflowPipelineStep unknownNow{std::nullopt, QStringLiteral("newKind"), std::nullopt, false};
    const QList<UnsupportedWorkflowPipelineStep> previous{{std::nullopt, QStringLiteral("olderUnknown"), true, 0}};
    const LossyWorkflowPipelineStep::Split split =
        LossyWorkflowPipelineStep::split({lossyKnown(s1, PipelineStepType::qcCheck), unknownNow}, previous);
    EXPECT_EQ(split.steps, QList<WorkflowPipelineStepDefinition>{known(s1, PipelineStepType::qcCheck)});
    EXPECT_EQ(split.unsupported,
              (QList<UnsupportedWorkflowPipelineStep>{{std::nullopt, QStringLiteral("newKind"), false, 1},
                                                      {std::nullopt, QStringLiteral("olderUnknown"), true, 0}}));
}

TEST(LossyWorkflowPipelineStep, ReturningStepWithoutIdentifierGetsANewOne)
{
    const LossyWorkflowPipelineStep::Split split =
        LossyWorkflowPipelineStep::split({}, {{std::nullopt, QStringLiteral("extractY"), false, 0}});
    ASSERT_EQ(split.steps.size(), 1);
    EXPECT_FALSE(split.steps.at(0).id.isNull());
    EXPECT_EQ(split.steps.at(0).type, PipelineStepType::extractY);
    EXPECT_FALSE(split.steps.at(0).isEnabled);
}

TEST(WorkflowPreset, EnsuringUniqueStepIdentifiersRenumbersOnlyLaterDuplicates)
{
    const QUuid shared = uuid(stepA);
    const QUuid other = uuid(stepB);
    WorkflowPreset preset({.id = uuid(presetID), .name = QStringLiteral("n")});
    preset.pipelineSteps = {{shared, PipelineStepType::alignFASTQ, true},
                            {shared, PipelineStepType::qcCheck, false},
                            {other, PipelineStepType::callVariants, true},
                            {shared, PipelineStepType::vcfFilter, true}};
    const WorkflowPreset unique = preset.ensuringUniquePipelineStepIDs();

    ASSERT_EQ(unique.pipelineSteps.size(), 4);
    EXPECT_EQ(unique.pipelineSteps[0].id, shared);
    EXPECT_EQ(unique.pipelineSteps[2].id, other);
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < unique.pipelineSteps.size(); ++i) {
        ids.insert(unique.pipelineSteps[i].id);
        EXPECT_EQ(unique.pipelineSteps[i].type, preset.pipelineSteps[i].type);
        EXPECT_EQ(unique.pipelineSteps[i].isEnabled, preset.pipelineSteps[i].isEnabled);
    }
    EXPECT_EQ(ids.size(), 4);

    WorkflowPreset rest = unique;
    rest.pipelineSteps = preset.pipelineSteps;
    EXPECT_EQ(rest, preset) << "nothing but the repeated identifiers changes";
    EXPECT_EQ(unique.ensuringUniquePipelineStepIDs(), unique);
}

} // namespace
} // namespace veltor

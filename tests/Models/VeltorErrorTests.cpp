#include "Models/VeltorError.h"

#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace veltor;
using VE = VeltorError;

namespace {

class LanguageGuard {
public:
    explicit LanguageGuard(Language language) : m_saved(Localization::interfaceLanguage())
    {
        Localization::setInterfaceLanguage(language);
    }
    ~LanguageGuard() { Localization::setInterfaceLanguage(m_saved); }

private:
    Language m_saved;
};

// One value of every case, in declared order, with payloads that show argument order.
std::vector<VeltorError> oneOfEach()
{
    return {
        VE::MissingTool{QStringLiteral("bwa")},
        VE::MissingReference{QStringLiteral("HLA*LA Referenzbibliothek")},
        VE::MissingInput{QStringLiteral("BAM/CRAM-Datei für HLA*LA")},
        VE::ProcessFailed{QStringLiteral("/usr/bin/samtools view"), 2, QStringLiteral("boom")},
        VE::ArtifactMissing{QUrl::fromLocalFile(QStringLiteral("/tmp/a b/out.vcf.gz"))},
        VE::ValidationFailed{QStringLiteral("Kein Kommando übergeben")},
        VE::ToolNotFound{QStringLiteral("bcftools")},
        VE::ToolExecutionFailed{QStringLiteral("fastp"), 3, QStringLiteral("bad read")},
        VE::ToolTimeout{QStringLiteral("bwa")},
        VE::ReferenceVeltorMissing{QStringLiteral("GRCh38")},
        VE::ReferenceIndexMissing{QStringLiteral("ref.fa.fai")},
        VE::ReferenceBuildMismatch{QStringLiteral("GRCh38"), QStringLiteral("GRCh37")},
        VE::FileNotFound{QStringLiteral("a.bam")},
        VE::FileReadError{QStringLiteral("b.bam")},
        VE::FileWriteError{QStringLiteral("c.bam")},
        VE::IoTimeout{QStringLiteral("DEVICE"), QStringLiteral("OPERATION")},
        VE::InsufficientDiskSpace{111, 222, QStringLiteral("LOCATION")},
        VE::BamIndexMissing{QStringLiteral("x.bam")},
        VE::CramReferenceMismatch{QStringLiteral("x.cram")},
        VE::BamHeaderCorrupted{QStringLiteral("y.bam")},
        VE::PipelineCrashed{139, QStringLiteral("alignment")},
        VE::PipelineOOM{QStringLiteral("sorting")},
        VE::PipelineCancelled{QStringLiteral("calling")},
        VE::PanelDownloadFailed{QStringLiteral("https://example.invalid/p.vcf"), 404},
        VE::PanelCorrupted{QStringLiteral("panel")},
        VE::PanelBuildMismatch{QStringLiteral("panel37")},
        VE::SnpNotFound{QStringLiteral("rs123")},
        VE::HaplogrepFailed{QStringLiteral("h")},
        VE::VepFailed{QStringLiteral("v")},
        VE::Unknown{QStringLiteral("Schon fertig.")},
        VE::Cancelled{},
    };
}

QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(VeltorError, HasTheThirtyOneCasesInOrder)
{
    const std::vector<std::string_view> expected{"missingTool",
                                                 "missingReference",
                                                 "missingInput",
                                                 "processFailed",
                                                 "artifactMissing",
                                                 "validationFailed",
                                                 "toolNotFound",
                                                 "toolExecutionFailed",
                                                 "toolTimeout",
                                                 "referenceVeltorMissing",
                                                 "referenceIndexMissing",
                                                 "referenceBuildMismatch",
                                                 "fileNotFound",
                                                 "fileReadError",
                                                 "fileWriteError",
                                                 "ioTimeout",
                                                 "insufficientDiskSpace",
                                                 "bamIndexMissing",
                                                 "cramReferenceMismatch",
                                                 "bamHeaderCorrupted",
                                                 "pipelineCrashed",
                                                 "pipelineOOM",
                                                 "pipelineCancelled",
                                                 "panelDownloadFailed",
                                                 "panelCorrupted",
                                                 "panelBuildMismatch",
                                                 "snpNotFound",
                                                 "haplogrepFailed",
                                                 "vepFailed",
                                                 "unknown",
                                                 "cancelled"};
    ASSERT_EQ(std::variant_size_v<VE::Value>, expected.size());
    const auto values = oneOfEach();
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].value().index(), i);
        EXPECT_EQ(values[i].caseName(), expected[i]);
    }
}

// Every case has a finished message in both languages: no missing key, and no
// placeholder left unfilled.
TEST(VeltorError, EveryCaseHasAMessageInBothLanguages)
{
    for (Language language : allCases<Language>()) {
        LanguageGuard guard(language);
        for (const VeltorError& error : oneOfEach()) {
            const QString message = error.errorDescription();
            const std::string name(error.caseName());
            EXPECT_FALSE(message.isEmpty()) << name;
            EXPECT_FALSE(message.contains(u'⟦')) << name << ": " << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("%1"))) << name;
            if (const auto hint = error.recoverySuggestion()) {
                EXPECT_FALSE(hint->contains(u'⟦')) << name;
            }
            EXPECT_STREQ(error.what(), message.toUtf8().constData());
        }
    }
}

TEST(VeltorError, ArgumentsFollowTheMessageTableOrder)
{
    LanguageGuard guard(Language::english);
    EXPECT_EQ(VeltorError(VE::IoTimeout{QStringLiteral("D"), QStringLiteral("O")}).errorDescription(),
              QStringLiteral("Timeout during “O” on D."));
    EXPECT_EQ(VeltorError(VE::InsufficientDiskSpace{10, 3, QStringLiteral("/data")}).errorDescription(),
              QStringLiteral("Not enough disk space on /data: 3 free, 10 required."));
    EXPECT_EQ(VeltorError(VE::ProcessFailed{QStringLiteral("tool -x"), -1, QStringLiteral("out")}).errorDescription(),
              QStringLiteral("The process failed with code -1: tool -x\nout"));
    EXPECT_EQ(VeltorError(VE::ReferenceBuildMismatch{QStringLiteral("E"), QStringLiteral("F")}).errorDescription(),
              QStringLiteral("Wrong reference build: expected E, found F."));
    EXPECT_EQ(VeltorError(VE::PanelDownloadFailed{QStringLiteral("U"), 503}).errorDescription(),
              QStringLiteral("The panel could not be downloaded: U (status 503)."));

    LanguageGuard german(Language::german);
    EXPECT_EQ(VeltorError(VE::IoTimeout{QStringLiteral("D"), QStringLiteral("O")}).errorDescription(),
              QStringLiteral("Zeitüberschreitung bei „O“ auf D."));
}

TEST(VeltorError, UnknownIsShownUnchangedAndCancelledIsNotAFormat)
{
    EXPECT_EQ(VeltorError(VE::Unknown{QString()}).errorDescription(), QString());
    // Even text that looks like a key or a format stays as it is.
    EXPECT_EQ(VeltorError(VE::Unknown{QStringLiteral("veltorError.cancelled %1")}).errorDescription(),
              QStringLiteral("veltorError.cancelled %1"));
    LanguageGuard guard(Language::german);
    EXPECT_EQ(VeltorError(VE::Cancelled{}).errorDescription(), QStringLiteral("Der Vorgang wurde abgebrochen."));
}

TEST(VeltorError, ProcessOutputIsCutByUserPerceivedCharacters)
{
    LanguageGuard guard(Language::english);
    const QString prefix = QStringLiteral("The process failed with code 1: c\n");
    const auto shown = [&](const QString& tail) {
        const QString message = VeltorError(VE::ProcessFailed{QStringLiteral("c"), 1, tail}).errorDescription();
        EXPECT_TRUE(message.startsWith(prefix));
        return message.mid(prefix.size());
    };

    // The head of the text is kept, not its end.
    const QString thousand = repeated(QStringLiteral("a"), 500) + repeated(QStringLiteral("b"), 500);
    EXPECT_EQ(shown(thousand), repeated(QStringLiteral("a"), 500));
    EXPECT_EQ(shown(QStringLiteral("0123456789")), QStringLiteral("0123456789"));

    // e + combining acute is one character of two code units; a cut must not split it.
    const QString combined = QStringLiteral("e\u0301");
    EXPECT_EQ(shown(repeated(combined, 600)), repeated(combined, 500));
    // A family emoji (ZWJ sequence of surrogate pairs) is one character too.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(shown(repeated(QStringLiteral("x"), 499) + family + QStringLiteral("tail")),
              repeated(QStringLiteral("x"), 499) + family);
    EXPECT_EQ(shown(repeated(family, 500)), repeated(family, 500));

    // The stored payload is never shortened.
    const VeltorError error(VE::ProcessFailed{QStringLiteral("c"), 1, thousand});
    EXPECT_EQ(std::get<VE::ProcessFailed>(error.value()).stderrTail.size(), 1000);
}

TEST(VeltorError, ToolExecutionOutputShowsTwoHundredCharacters)
{
    LanguageGuard guard(Language::english);
    const QString exact = repeated(QStringLiteral("z"), 200);
    EXPECT_EQ(VeltorError(VE::ToolExecutionFailed{QStringLiteral("t"), 4, exact}).errorDescription(),
              QStringLiteral("t failed with code 4: ") + exact);
    EXPECT_EQ(
        VeltorError(VE::ToolExecutionFailed{QStringLiteral("t"), 4, exact + QStringLiteral("!")}).errorDescription(),
        QStringLiteral("t failed with code 4: ") + exact);
}

TEST(VeltorError, ArtifactMissingShowsTheDecodedPath)
{
    LanguageGuard guard(Language::english);
    const VeltorError error(VE::ArtifactMissing{QUrl(QStringLiteral("file:///tmp/my%20run/out%25.vcf"))});
    EXPECT_EQ(error.errorDescription(), QStringLiteral("The expected output file is missing: /tmp/my run/out%.vcf"));
}

TEST(VeltorError, RecoveryHintsFollowTheTable)
{
    LanguageGuard guard(Language::english);
    const std::map<std::string_view, QString> hints{
        {"missingTool", QStringLiteral("installTools")},
        {"toolNotFound", QStringLiteral("installTools")},
        {"missingReference", QStringLiteral("downloadReferences")},
        {"missingInput", QStringLiteral("selectInput")},
        {"artifactMissing", QStringLiteral("checkLog")},
        {"referenceVeltorMissing", QStringLiteral("downloadReferenceVeltor")},
        {"ioTimeout", QStringLiteral("ioTimeout")},
        {"bamIndexMissing", QStringLiteral("indexBAM")},
        {"pipelineOOM", QStringLiteral("outOfMemory")},
    };
    for (const VeltorError& error : oneOfEach()) {
        const auto hint = error.recoverySuggestion();
        const auto expected = hints.find(error.caseName());
        if (expected == hints.end()) {
            EXPECT_FALSE(hint.has_value()) << error.caseName();
        } else {
            ASSERT_TRUE(hint.has_value()) << error.caseName();
            EXPECT_EQ(*hint, l10n(QStringLiteral("veltorError.recovery.") + expected->second));
        }
    }
}

TEST(VeltorError, EqualityComparesCaseAndEveryPayloadField)
{
    const VeltorError a(VE::ProcessFailed{QStringLiteral("c"), 1, QStringLiteral("x")});
    EXPECT_EQ(a, VeltorError(VE::ProcessFailed{QStringLiteral("c"), 1, QStringLiteral("x")}));
    EXPECT_NE(a, VeltorError(VE::ProcessFailed{QStringLiteral("c"), 1, QStringLiteral("y")}));
    EXPECT_NE(a, VeltorError(VE::ProcessFailed{QStringLiteral("c"), 2, QStringLiteral("x")}));
    // Same payload text, different case.
    EXPECT_NE(VeltorError(VE::MissingTool{QStringLiteral("bwa")}),
              VeltorError(VE::ToolNotFound{QStringLiteral("bwa")}));
    EXPECT_EQ(VeltorError(VE::Cancelled{}), VeltorError(VE::Cancelled{}));
}

TEST(VeltorError, EveryCaseRoundTripsThroughJson)
{
    for (const VeltorError& error : oneOfEach()) {
        const QByteArray text = QJsonDocument(error.toJson()).toJson(QJsonDocument::Compact);
        const VeltorError back = VeltorError::fromJson(QJsonDocument::fromJson(text).object());
        EXPECT_EQ(back, error) << text.toStdString();
    }
    EXPECT_EQ(QJsonDocument(VeltorError(VE::Cancelled{}).toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"cancelled":{}})"));
    EXPECT_EQ(QJsonDocument(VeltorError(VE::ToolExecutionFailed{QStringLiteral("t"), 1, QStringLiteral("e")}).toJson())
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"({"toolExecutionFailed":{"exitCode":1,"name":"t","stderr":"e"}})"));
}

TEST(VeltorError, DecodingRefusesDamagedValues)
{
    const auto decode = [](const char* text) {
        return VeltorError::fromJson(QJsonDocument::fromJson(QByteArray(text)).object());
    };
    EXPECT_THROW(decode(R"({"noSuchCase":{}})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"missingTool":{}})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"processFailed":{"command":"c","exitCode":1.5,"stderrTail":""}})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"processFailed":{"command":"c","exitCode":4294967296,"stderrTail":""}})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"missingTool":{"detail":"a"},"toolNotFound":{"detail":"b"}})"), JsonDecodeError);
}

TEST(VeltorError, IsThrownAndCaughtAsAnError)
{
    LanguageGuard guard(Language::english);
    try {
        throw VeltorError(VE::ValidationFailed{QStringLiteral("Kein Kommando übergeben")});
    } catch (const Error& error) {
        EXPECT_EQ(describeError(error), QStringLiteral("Validation failed: Kein Kommando übergeben"));
    }
}

// Background work reports "cancelled" rather than "failed" for either form.
TEST(VeltorError, CancelledCountsAsCancellation)
{
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(VeltorError(VE::Cancelled{}))));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(VeltorError(VE::PipelineCancelled{QStringLiteral("x")}))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
}

#include "Services/Workflow/PipelineError.h"

#include "Models/VeltorError.h"
#include "Services/Core/Error.h"
#include "Services/Pipeline/VeltorPipelineError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltor {
namespace {

struct MessageCase {
    PipelineError error;
    QString description;
    QString userMessage;
};

TEST(PipelineError, DescriptionsAndUserMessages)
{
    const QString processAdvice = QStringLiteral("Workflow-Schritt fehlgeschlagen. Details stehen im Protokoll; bitte "
                                                 "Tool-Pfade, Eingaben und Referenzen prüfen.");
    const QString stepAdvice = QStringLiteral("Workflow-Schritt fehlgeschlagen. Details stehen im Protokoll; bitte "
                                              "Eingaben, Referenzen und Schreibrechte prüfen.");
    const QList<MessageCase> cases{
        {PipelineError::MissingTool{QStringLiteral("bwa")}, QStringLiteral("Tool fehlt: bwa"),
         QStringLiteral(
             "Workflow-Schritt fehlgeschlagen: Tool fehlt (bwa). Bitte Tool-Pfade und Installation prüfen.")},
        {PipelineError::MissingReference{QStringLiteral("GRCh38")}, QStringLiteral("Referenz fehlt: GRCh38"),
         QStringLiteral("Workflow-Schritt fehlgeschlagen: Referenz fehlt (GRCh38). Bitte Referenzbibliothek prüfen.")},
        {PipelineError::MissingInput{QStringLiteral("R1.fastq.gz")}, QStringLiteral("Eingabe fehlt: R1.fastq.gz"),
         QStringLiteral("Workflow-Schritt fehlgeschlagen: Eingabe fehlt (R1.fastq.gz). Bitte Eingabedateien prüfen.")},
        {PipelineError::ProcessFailed{QStringLiteral("samtools sort"), 1, QString()},
         QStringLiteral("Kommando fehlgeschlagen (1): samtools sort"), processAdvice},
        {PipelineError::ProcessFailed{QStringLiteral("bcftools call"), -9, QStringLiteral("killed")},
         QStringLiteral("Kommando fehlgeschlagen (-9): bcftools call \u00B7 killed"), processAdvice},
        {PipelineError::StepFailed{QStringLiteral("Alles kaputt.")}, QStringLiteral("Alles kaputt."), stepAdvice},
        {PipelineError::StepFailed{QString()}, QString(), stepAdvice},
        {PipelineError::Cancelled{}, QStringLiteral("Vorgang abgebrochen."), QStringLiteral("Vorgang abgebrochen.")},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description) << c.error.caseName();
        EXPECT_EQ(c.error.userFacingWorkflowMessage(), c.userMessage) << c.error.caseName();
        EXPECT_EQ(c.error.isCancellation(), c.error.caseName() == "cancelled");
        EXPECT_EQ(PipelineError::fromJson(c.error.toJson()), c.error);
    }
}

struct ConversionCase {
    const char* name;
    std::exception_ptr thrown;
    PipelineError expected;
};

TEST(PipelineError, ConvertsWhateverAStepThrows)
{
    const VeltorError phase(VeltorError::PipelineCancelled{QStringLiteral("Sortieren")});
    const QList<ConversionCase> cases{
        {"own", std::make_exception_ptr(PipelineError(PipelineError::MissingTool{QStringLiteral("x")})),
         PipelineError::MissingTool{QStringLiteral("x")}},
        {"layer input", std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::MissingInput{"a"})),
         PipelineError::MissingInput{QStringLiteral("a")}},
        {"layer tool", std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::MissingTool{"b"})),
         PipelineError::MissingTool{QStringLiteral("b")}},
        {"layer reference", std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::MissingReference{"c"})),
         PipelineError::MissingReference{QStringLiteral("c")}},
        {"layer command",
         std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::CommandFailed{"bwa mem", 2, "oops"})),
         PipelineError::ProcessFailed{QStringLiteral("bwa mem"), 2, QStringLiteral("oops")}},
        {"layer artifact",
         std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::InvalidArtifact{"s.bam", "leer"})),
         PipelineError::StepFailed{QStringLiteral("Artefakt ungültig: s.bam \u00B7 leer")}},
        {"layer cancelled", std::make_exception_ptr(VeltorPipelineError(VeltorPipelineError::Cancelled{})),
         PipelineError::Cancelled{}},
        {"shared tool", std::make_exception_ptr(VeltorError(VeltorError::MissingTool{QStringLiteral("t")})),
         PipelineError::MissingTool{QStringLiteral("t")}},
        {"shared reference", std::make_exception_ptr(VeltorError(VeltorError::MissingReference{QStringLiteral("r")})),
         PipelineError::MissingReference{QStringLiteral("r")}},
        {"shared input", std::make_exception_ptr(VeltorError(VeltorError::MissingInput{QStringLiteral("i")})),
         PipelineError::MissingInput{QStringLiteral("i")}},
        {"shared process",
         std::make_exception_ptr(VeltorError(VeltorError::ProcessFailed{QStringLiteral("c"), -1, QStringLiteral("e")})),
         PipelineError::ProcessFailed{QStringLiteral("c"), -1, QStringLiteral("e")}},
        {"shared cancelled", std::make_exception_ptr(VeltorError(VeltorError::Cancelled{})),
         PipelineError::Cancelled{}},
        {"shared phase cancelled", std::make_exception_ptr(phase), PipelineError::StepFailed{phase.errorDescription()}},
        {"cancellation", std::make_exception_ptr(CancellationError()), PipelineError::Cancelled{}},
        {"other", std::make_exception_ptr(std::runtime_error("disk on fire")),
         PipelineError::StepFailed{QStringLiteral("disk on fire")}},
    };
    for (const ConversionCase& c : cases) {
        const PipelineError converted = PipelineError::from(c.thrown);
        EXPECT_EQ(converted, c.expected) << c.name;
        EXPECT_EQ(PipelineError::from(converted), converted) << c.name; // converting twice changes nothing
    }
}

TEST(PipelineError, ValidationFailureKeepsItsMessage)
{
    const VeltorError error(VeltorError::ValidationFailed{QStringLiteral("Header kaputt")});
    const PipelineError converted = PipelineError::from(error);
    ASSERT_EQ(converted.caseName(), "stepFailed");
    EXPECT_EQ(converted.errorDescription(), error.errorDescription());
    EXPECT_FALSE(converted.isCancellation());
}

} // namespace
} // namespace veltor

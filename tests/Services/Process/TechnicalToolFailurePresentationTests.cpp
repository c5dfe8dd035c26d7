#include "Services/Process/TechnicalToolFailurePresentation.h"

#include "Services/Core/Localization.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltor::test {
namespace {

struct GermanInterface {
    Language saved = Localization::interfaceLanguage();
    GermanInterface() { Localization::setInterfaceLanguage(Language::german); }
    ~GermanInterface() { Localization::setInterfaceLanguage(saved); }
};

TEST(TechnicalToolFailurePresentation, PointsAtTheLogAndAsksForChecksOnlyWithOutput)
{
    GermanInterface german;
    const ProcessRunner::Result silent(QStringLiteral("  \n"), QStringLiteral("\n\n "), 1, false, false);
    EXPECT_EQ(TechnicalToolFailurePresentation::failureMessage(QStringLiteral("bcftools"), silent),
              QStringLiteral("bcftools ist fehlgeschlagen. Details stehen im Log."));
    const ProcessRunner::Result talking(QString(), QStringLiteral("[E::hts_open] fail"), 1, false, false);
    EXPECT_EQ(TechnicalToolFailurePresentation::failureMessage(QStringLiteral("bcftools"), talking),
              QStringLiteral("bcftools ist fehlgeschlagen. Details stehen im Log; bitte Toolpfad, Eingaben und "
                             "Referenzdateien prüfen."));
    EXPECT_EQ(TechnicalToolFailurePresentation::launchFailureMessage(QStringLiteral("bwa"),
                                                                     std::runtime_error("secret detail")),
              QStringLiteral("bwa konnte nicht gestartet werden. Details stehen im Log; bitte Toolpfad, Eingaben und "
                             "Referenzdateien prüfen."));
}

} // namespace
} // namespace veltor::test

#include "Models/MarkdupReport.h"

#include "support/TestCaseNames.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace veltor {
namespace {

MarkdupReport report(qint64 examined, qint64 total, qint64 optical, std::optional<qint64> library = std::nullopt)
{
    return MarkdupReport{examined, examined, total, optical, library};
}

TEST(MarkdupReport, PercentagesDivideFirstAndGiveZeroForEmptyDenominators)
{
    const MarkdupReport r = report(1000, 123, 12);
    EXPECT_DOUBLE_EQ(r.duplicatePercent(), 123.0 / 1000.0 * 100.0);
    EXPECT_DOUBLE_EQ(r.opticalPercent(), 12.0 / 123.0 * 100.0);
    EXPECT_EQ(r.summaryValue(), QStringLiteral("12.3% Duplikate (9.8% davon optisch)"));
    // Nothing examined but duplicates counted, and optical without any total.
    EXPECT_EQ(report(0, 5, 0).duplicatePercent(), 0.0);
    EXPECT_EQ(report(10, 0, 3).opticalPercent(), 0.0);
    EXPECT_EQ(report(0, 5, 0).summaryValue(), QStringLiteral("0.0% Duplikate (0.0% davon optisch)"));
}

TEST(MarkdupReport, TextsKeepThePointUnderAGermanLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library's numeric locale too, where the machine has a German one.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QString text = report(1000, 123, 12, 2'500'000).logSummary();
    std::setlocale(LC_NUMERIC, previous.c_str());
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QStringLiteral("📊 Markdup: 12.3% Duplikate (9.8% davon optisch · Library ≈ 2.5 Mio)"));
}

struct LibraryCase {
    const char* name;
    std::optional<qint64> size;
    const char16_t* logLine;
};

class MarkdupReportLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(MarkdupReportLibrary, LogLineNamesTheLibrarySizeInItsUnit)
{
    EXPECT_EQ(report(1800, 0, 0, GetParam().size).logSummary(), QString::fromUtf16(GetParam().logLine));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdupReportLibrary,
    ::testing::Values(
        LibraryCase{"absent", std::nullopt, u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch)"},
        LibraryCase{"zero", 0, u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch)"},
        LibraryCase{"one", 1, u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch · Library ≈ 1)"},
        LibraryCase{"just below a million", 999'999,
                    u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch · Library ≈ 999999)"},
        LibraryCase{"a million", 1'000'000, u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch · Library ≈ 1.0 Mio)"},
        LibraryCase{"a billion", 1'000'000'000,
                    u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch · Library ≈ 1.0 Mrd)"},
        LibraryCase{"two and a half billion", 2'500'000'000,
                    u"📊 Markdup: 0.0% Duplikate (0.0% davon optisch · Library ≈ 2.5 Mrd)"}),
    test::NamedCase{});

} // namespace
} // namespace veltor

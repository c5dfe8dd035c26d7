#include "Services/Process/ProcessDiagnosticOutputTails.h"

#include <gtest/gtest.h>

#include <thread>

namespace veltor {
namespace {

TEST(ProcessDiagnosticOutputTails, KeepsTheLastTwelveThousandCharactersAndFlagsTheCut)
{
    ProcessDiagnosticOutputTails exact;
    exact.appendStdout(QString(12'000, u'a'));
    EXPECT_FALSE(exact.snapshot().truncated);

    ProcessDiagnosticOutputTails over;
    over.appendStdout(u'b' + QString(12'000, u'a'));
    const auto snapshot = over.snapshot();
    EXPECT_TRUE(snapshot.truncated);
    EXPECT_EQ(snapshot.stdoutText, QString(12'000, u'a'));
    EXPECT_TRUE(snapshot.stderrText.isEmpty());
}

TEST(ProcessDiagnosticOutputTails, CountsUserPerceivedCharactersAcrossManySmallChunks)
{
    // "é" written as e + combining accent: two UTF-16 units, one character.
    const QString accented = QStringLiteral("e\u0301");
    ProcessDiagnosticOutputTails tails;
    for (int i = 0; i < 30'000; ++i)
        tails.appendStderr(i == 0 ? QStringLiteral("first") : accented);
    tails.appendStderr(QStringLiteral("end"));
    const auto snapshot = tails.snapshot();
    EXPECT_TRUE(snapshot.truncated);
    EXPECT_EQ(snapshot.stderrText, accented.repeated(11'997) + QStringLiteral("end"));

    tails.appendStdout(QStringLiteral("short"));
    EXPECT_EQ(tails.snapshot().stdoutText, QStringLiteral("short"));
    EXPECT_TRUE(tails.snapshot().truncated) << "the flag is never reset";
}

TEST(ProcessDiagnosticOutputTails, BothStreamsMayAppendAtOnce)
{
    ProcessDiagnosticOutputTails tails;
    std::thread out([&] {
        for (int i = 0; i < 2'000; ++i)
            tails.appendStdout(QStringLiteral("o"));
    });
    std::thread err([&] {
        for (int i = 0; i < 2'000; ++i)
            tails.appendStderr(QStringLiteral("e"));
    });
    out.join();
    err.join();
    const auto snapshot = tails.snapshot();
    EXPECT_EQ(snapshot.stdoutText, QString(2'000, u'o'));
    EXPECT_EQ(snapshot.stderrText, QString(2'000, u'e'));
    EXPECT_FALSE(snapshot.truncated);
}

} // namespace
} // namespace veltor

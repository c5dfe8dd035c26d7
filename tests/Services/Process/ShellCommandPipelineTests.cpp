#include "Services/Process/ShellCommandPipeline.h"
#include "support/TestProcesses.h"
#include "support/TestRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace veltor::test {
namespace {

struct BashRun {
    std::optional<int> status;
    QByteArray out;
    QByteArray err;
    int exitCode() const { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }
};

// Runs an argument vector that starts with /bin/bash in `folder`.
BashRun run(const QStringList& arguments, const QString& folder)
{
    SpawnOptions options;
    options.captureOutput = true;
    options.workingDirectory = folder;
    SpawnedProcess process(arguments, options);
    BashRun result;
    result.status = process.wait();
    result.out = process.standardOutput();
    result.err = process.standardError();
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ShellCommandPipeline, QuotesEveryArgumentInSingleQuotes)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("it's"), QStringLiteral("'it'\\''s'")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("plain"), QStringLiteral("'plain'")},
        {QStringLiteral("a b $HOME *;"), QStringLiteral("'a b $HOME *;'")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(ShellCommandPipeline::quoted(text), quoted) << text.toStdString();
}

TEST(ShellCommandPipeline, RefusesEmptyPipelinesAndEmptyStages)
{
    EXPECT_FALSE(ShellCommandPipeline::make({}, true));
    EXPECT_FALSE(ShellCommandPipeline::make({{QStringLiteral("a")}, {}}, false));
    const auto pipeline = ShellCommandPipeline::make({{QStringLiteral("a"), QStringLiteral("x")}}, true);
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->stages(), (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("x")}}));
    EXPECT_TRUE(pipeline->pipefail());
}

TEST(ShellCommandPipelineDeathTest, ValidatedStagesMustNotBeEmpty)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ShellCommandPipeline::fromValidatedStages({}, false), "at least one stage");
    EXPECT_DEATH(ShellCommandPipeline::fromValidatedStages({{QStringLiteral("a")}, {}}, false), "no empty stage");
}

TEST(ShellCommandPipeline, BuildsThePlainScript)
{
    const QList<QStringList> stages{{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b")}};
    const auto plain = ShellCommandPipeline::fromValidatedStages(stages, false);
    EXPECT_EQ(plain.shellCommand(), QStringLiteral("'a' 'x' | 'b'"));
    const auto strict = ShellCommandPipeline::fromValidatedStages(stages, true);
    EXPECT_EQ(strict.shellCommand(), QStringLiteral("set -o pipefail; 'a' 'x' | 'b'"));
    EXPECT_EQ(strict.bashArguments(),
              (QStringList{QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                           QStringLiteral("set -o pipefail; 'a' 'x' | 'b'")}));
}

// Arguments a shell would act on reach the program byte for byte, and nothing
// in them runs.
TEST(ShellCommandPipeline, HostileArgumentsReachTheToolVerbatim)
{
    TestRoot root;
    const QString printer =
        root.writeFile(QStringLiteral("odd 'tools' $(x)/print args.sh"), "#!/bin/bash\nprintf '%s\\0' \"$@\"\n", true);
    const QStringList hostile{
        QStringLiteral("it's"),
        QStringLiteral("'"),
        QStringLiteral("''"),
        QStringLiteral("$(touch pwned-subst)"),
        QStringLiteral("`touch pwned-backtick`"),
        QStringLiteral("a; touch pwned-semicolon"),
        QStringLiteral("x\ntouch pwned-newline"),
        QStringLiteral("' ; touch pwned-break ; '"),
        QStringLiteral("$HOME ${IFS} $0 $1"),
        QStringLiteral("*"),
        QStringLiteral("a | touch pwned-pipe"),
        QStringLiteral("> pwned-redirect"),
        QStringLiteral("\\"),
        QStringLiteral("\"double\""),
        QString(),
        QStringLiteral("  blanks  "),
        QStringLiteral("!!"),
        QStringLiteral("-e"),
        QStringLiteral("tab\there"),
        QStringLiteral("ä€"),
    };
    // The printer's output goes through a second stage to show that the pipe
    // itself is intact.
    const auto pipeline =
        ShellCommandPipeline::fromValidatedStages({QStringList{printer} + hostile, {QStringLiteral("/bin/cat")}}, true);

    const BashRun result = run(pipeline.bashArguments(), root.path());
    EXPECT_EQ(result.exitCode(), 0) << result.err.toStdString();
    QByteArray expected;
    for (const QString& argument : hostile)
        expected += argument.toUtf8() + '\0';
    EXPECT_EQ(result.out, expected);
    EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("pwned*")}, QDir::Files).isEmpty());
}

TEST(ShellCommandPipeline, PlainScriptReportsFailuresByBashsRule)
{
    TestRoot root;
    const auto stage = [](const char* script) {
        return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(script)};
    };
    const QList<QStringList> stages{stage("cat >/dev/null; exit 3"), stage("cat >/dev/null; exit 1"),
                                    stage("cat >/dev/null; exit 0")};
    // Without pipefail the last stage decides; with it the last failing one.
    EXPECT_EQ(run(ShellCommandPipeline::fromValidatedStages(stages, false).bashArguments(), root.path()).exitCode(), 0);
    EXPECT_EQ(run(ShellCommandPipeline::fromValidatedStages(stages, true).bashArguments(), root.path()).exitCode(), 1);
}

TEST(ShellCommandPipeline, DiagnosticScriptRecordsEachStage)
{
    TestRoot root;
    const auto stage = [](const char* script) {
        return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QLatin1String(script)};
    };
    const auto pipeline = ShellCommandPipeline::fromValidatedStages(
        {stage("echo out0; echo err0 >&2"), stage("cat; echo err1 >&2; exit 3"), stage("cat; echo err2 >&2; exit 1")},
        false);
    // The folder does not exist yet and has a hostile name.
    const QString folder = root.path() + QStringLiteral("/diag it's $(touch pwned)/nested");
    const QStringList arguments{QStringLiteral("/bin/bash"), QStringLiteral("-c"),
                                pipeline.diagnosticShellCommand(folder)};

    const BashRun first = run(arguments, root.path());
    // The first failing stage in stage order decides, not the last one.
    EXPECT_EQ(first.exitCode(), 3) << first.err.toStdString();
    EXPECT_EQ(first.out, "out0\n");
    for (const char* line : {"err0\n", "err1\n", "err2\n"})
        EXPECT_TRUE(first.err.contains(line)) << line;
    EXPECT_EQ(readFile(folder + QStringLiteral("/exit-statuses.txt")), "0\n3\n1\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/stage-0.stderr")), "err0\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/stage-1.stderr")), "err1\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/stage-2.stderr")), "err2\n");
    EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/pwned")));

    // A second run into the same folder appends to the stage files.
    const BashRun second = run(arguments, root.path());
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_EQ(readFile(folder + QStringLiteral("/stage-1.stderr")), "err1\nerr1\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/exit-statuses.txt")), "0\n3\n1\n");
}

TEST(ShellCommandPipeline, DiagnosticScriptSucceedsWhenEveryStageDoes)
{
    TestRoot root;
    const auto pipeline = ShellCommandPipeline::fromValidatedStages(
        {{QStringLiteral("/bin/echo"), QStringLiteral("a b")},
         {QStringLiteral("/usr/bin/tr"), QStringLiteral("a"), QStringLiteral("z")}},
        false);
    const QString folder = root.path() + QStringLiteral("/diag");
    const BashRun result =
        run({QStringLiteral("/bin/bash"), QStringLiteral("-c"), pipeline.diagnosticShellCommand(folder)}, root.path());
    EXPECT_EQ(result.exitCode(), 0) << result.err.toStdString();
    EXPECT_EQ(result.out, "z b\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/exit-statuses.txt")), "0\n0\n");
    EXPECT_EQ(readFile(folder + QStringLiteral("/stage-1.stderr")), "");
}

TEST(ShellCommandPipeline, DiagnosticScriptHasTheDocumentedShape)
{
    const auto pipeline =
        ShellCommandPipeline::fromValidatedStages({{QStringLiteral("a")}, {QStringLiteral("b")}}, false);
    // A relative folder is taken from the current folder, so that even one
    // that looks like an option reaches mkdir and tee as a path.
    EXPECT_TRUE(
        pipeline.diagnosticShellCommand(QStringLiteral("-diag"))
            .contains(QStringLiteral("tee -a '") + QDir::currentPath() + QStringLiteral("/-diag/stage-0.stderr'")));
    EXPECT_EQ(pipeline.diagnosticShellCommand(QStringLiteral("/d/")),
              QStringLiteral("set -o pipefail; mkdir -p -- '/d'; "
                             "{ { 'a' 2>&1 1>&3 3>&-; } | tee -a '/d/stage-0.stderr' >&2 3>&-; } 3>&1 | "
                             "{ { 'b' 2>&1 1>&3 3>&-; } | tee -a '/d/stage-1.stderr' >&2 3>&-; } 3>&1"
                             "; statuses=(\"${PIPESTATUS[@]}\"); printf '%s\\n' \"${statuses[@]}\" > "
                             "'/d/exit-statuses.txt'; rc=0; for status in \"${statuses[@]}\"; do if "
                             "[ \"$status\" -ne 0 ] && [ \"$rc\" -eq 0 ]; then rc=\"$status\"; fi; done; "
                             "exit \"$rc\""));
}

} // namespace
} // namespace veltor::test

#include "Services/Tools/T1KRuntimeLayout.h"

#include "ToolTree.h"

#include <gtest/gtest.h>

namespace veltor {
namespace {

using test::ToolTree;

// A plain run script with its four worker programs beside it.
QString runtimeFolder(const ToolTree& tree, const QString& folder)
{
    for (const char* worker : {"bam-extractor", "fastq-extractor", "genotyper", "analyzer"})
        tree.executable(folder + u'/' + QString::fromLatin1(worker));
    return tree.executable(folder + QStringLiteral("/run-t1k"), "echo T1K v1.0.5\n");
}

TEST(T1KRuntimeLayout, LauncherTextIsExact)
{
    const QString path = QStringLiteral("/opt/it's here/run-t1k");
    const QByteArray expected =
        "#!/bin/sh\n# Veltor T1K runtime: " + path.toUtf8().toBase64() + "\nexec '/opt/it'\\''s here/run-t1k' \"$@\"\n";
    EXPECT_EQ(T1KRuntimeLayout::wrapperContents(path), expected);
}

TEST(T1KRuntimeLayout, LauncherLeadsToItsWrappedScript)
{
    ToolTree tree;
    const QString script = runtimeFolder(tree, QStringLiteral("env/it's bin"));
    tree.link(QStringLiteral("it's bin"), "env/alias");
    const QString wrapped = tree.path("env/alias/run-t1k");
    const QString launcher = tree.write("launcher", T1KRuntimeLayout::wrapperContents(wrapped), 0755);
    EXPECT_EQ(T1KRuntimeLayout::resolvedScript(launcher), script) << "links of the wrapped path are resolved";
    EXPECT_TRUE(T1KRuntimeLayout::validationIssues(launcher).isEmpty());
    // A plain run script leads to itself.
    EXPECT_EQ(T1KRuntimeLayout::resolvedScript(script), script);
}

TEST(T1KRuntimeLayout, AlteredLaunchersLeadNowhere)
{
    ToolTree tree;
    const QString script = runtimeFolder(tree, QStringLiteral("env/bin"));
    const QByteArray exact = T1KRuntimeLayout::wrapperContents(script);
    QByteArray crlf = exact;
    crlf.replace("\n", "\r\n");
    QByteArray otherExec = exact;
    otherExec.replace("exec '", "exec '/bin/sh' '");
    const QByteArray marker = T1KRuntimeLayout::launcherMarker.toUtf8();
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"trailing blank", exact + ' '},
        {"CRLF line ends", crlf},
        {"changed third line", otherExec},
        {"relative path",
         "#!/bin/sh\n" + marker + QByteArray("env/bin/run-t1k").toBase64() + "\nexec 'env/bin/run-t1k' \"$@\"\n"},
        {"line feed in path", T1KRuntimeLayout::wrapperContents(script + QStringLiteral("\nx"))},
        {"not base64", "#!/bin/sh\n" + marker + "!!!\nexec '" + script.toUtf8() + "' \"$@\"\n"},
        {"compiled program",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\xff\xfe",
                    9)},
    };
    for (const auto& c : cases) {
        const QString launcher = tree.write("launcher", c.text, 0755);
        EXPECT_FALSE(T1KRuntimeLayout::resolvedScript(launcher)) << c.what;
        EXPECT_EQ(
            T1KRuntimeLayout::validationIssues(launcher),
            QStringList{QStringLiteral("T1K: Startdatei fehlt oder der verwaltete Wrapper ist ungültig: ") + launcher})
            << c.what;
    }
}

TEST(T1KRuntimeLayout, WorkerProgramsMustLieBesideTheScript)
{
    ToolTree tree;
    const QString script = runtimeFolder(tree, QStringLiteral("env/bin"));
    EXPECT_TRUE(T1KRuntimeLayout::validationIssues(script).isEmpty());
    QFile::remove(tree.path("env/bin/genotyper"));
    tree.executable("outside/genotyper");
    tree.link(tree.path("outside/genotyper"), "env/bin/genotyper");
    tree.chmod("env/bin/analyzer", 0644);
    const QString prefix = QStringLiteral("T1K: Laufzeitdatei fehlt oder ist nicht ausführbar: ");
    EXPECT_EQ(T1KRuntimeLayout::validationIssues(script),
              (QStringList{prefix + tree.path("env/bin/genotyper"), prefix + tree.path("env/bin/analyzer")}));
    EXPECT_EQ(T1KRuntimeLayout::validationIssues(tree.path("missing")).size(), 1);
}

} // namespace
} // namespace veltor

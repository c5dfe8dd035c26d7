// The environment every tool receives, in production and under test isolation.
#include "Services/Process/ProcessEnvironment.h"

#include "Services/Runtime/VeltorRuntime.h"
#include "support/TestRoot.h"

#include <QDir>

#include <gtest/gtest.h>

namespace veltor::test {
namespace {

using Environment = ProcessEnvironment::Environment;

const QString subdir = ProcessEnvironment::condaSubdir().value_or(QString());

QString systemPath()
{
    return ProcessEnvironment::systemFolders().join(u':');
}

// Restores the process-wide custom tools path.
struct CustomPathGuard {
    std::optional<QString> saved = ProcessEnvironment::getCustomBioToolsPath();
    ~CustomPathGuard() { ProcessEnvironment::setCustomBioToolsPath(saved); }
};

TEST(ProcessEnvironment, CondaPlatformIsTheHosts)
{
#if defined(__x86_64__)
    EXPECT_EQ(ProcessEnvironment::condaSubdir(), QStringLiteral("linux-64"));
#elif defined(__aarch64__)
    EXPECT_EQ(ProcessEnvironment::condaSubdir(), QStringLiteral("linux-aarch64"));
#endif
}

TEST(ProcessEnvironment, ManagedModeLeadsWithTheManagedPrefixAndKeepsTheHostPath)
{
    TestRoot root;
    const VeltorRuntimeContext production;
    const QString managed = root.home() + QStringLiteral("/.veltor/conda");
    const Environment host{
        {QStringLiteral("PATH"), QStringLiteral("/home/user/bin::/usr/bin")},
        {QStringLiteral("HOME"), root.home()},
        {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
        {QStringLiteral("CONDA_PREFIX"), QStringLiteral("/opt/conda")},
        {QStringLiteral("CONDARC"), QStringLiteral("/x/.condarc")},
        {QStringLiteral("MAMBA_ROOT_PREFIX"), QStringLiteral("/y")},
        {QStringLiteral("mamba_lower"), QStringLiteral("kept")},
        {QStringLiteral("CONDA_EXE"), QStringLiteral("/opt/conda/bin/conda")},
        {QStringLiteral("PYTHONPATH"), QStringLiteral("/site")},
        {QStringLiteral("JAVA_HOME"), QStringLiteral("/usr/lib/jvm/default")},
        {QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("/the/users/own")},
    };
    const Environment environment = ProcessEnvironment::makeProcessEnvironment(QString(), host, production);

    EXPECT_EQ(environment.value(QStringLiteral("PATH")),
              managed + QStringLiteral("/bin:/usr/local/bin:") + systemPath()
                  + QStringLiteral(":/home/user/bin:/usr/bin"));
    EXPECT_EQ(environment.value(QStringLiteral("CONDA_PREFIX")), managed);
    EXPECT_EQ(environment.value(QStringLiteral("CONDA_SUBDIR"), QStringLiteral("<none>")),
              subdir.isEmpty() ? QStringLiteral("<none>") : subdir);
    EXPECT_EQ(environment.value(QStringLiteral("PYTHONNOUSERSITE")), QStringLiteral("1"));
    ASSERT_TRUE(environment.contains(QStringLiteral("PYTHONPATH")));
    EXPECT_TRUE(environment.value(QStringLiteral("PYTHONPATH")).isEmpty());
    EXPECT_FALSE(environment.contains(QStringLiteral("CONDARC")));
    EXPECT_FALSE(environment.contains(QStringLiteral("MAMBA_ROOT_PREFIX")));
    // Neither the prefix test's case nor unlisted conda variables are touched.
    EXPECT_EQ(environment.value(QStringLiteral("mamba_lower")), QStringLiteral("kept"));
    EXPECT_EQ(environment.value(QStringLiteral("CONDA_EXE")), QStringLiteral("/opt/conda/bin/conda"));
    EXPECT_EQ(environment.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    // Without a managed Java runtime the host's choice survives.
    EXPECT_EQ(environment.value(QStringLiteral("JAVA_HOME")), QStringLiteral("/usr/lib/jvm/default"));
    // A library path is never made up, and the user's own passes unchanged.
    EXPECT_EQ(environment.value(QStringLiteral("LD_LIBRARY_PATH")), QStringLiteral("/the/users/own"));

    // An empty custom folder is no custom folder.
    EXPECT_EQ(ProcessEnvironment::makeProcessEnvironment(std::nullopt, host, production),
              ProcessEnvironment::makeProcessEnvironment(QString(), host, production));

    // A managed Java runtime wins.
    root.writeFile(QStringLiteral("home/.veltor/conda/bin/java"), "#!/bin/sh\n", true);
    EXPECT_EQ(
        ProcessEnvironment::makeProcessEnvironment(QString(), host, production).value(QStringLiteral("JAVA_HOME")),
        managed);
}

TEST(ProcessEnvironment, CustomFolderReplacesTheHostPath)
{
    TestRoot root;
    CustomPathGuard guard;
    const VeltorRuntimeContext production;
    const QString folder = root.file(QStringLiteral("tools"));
    QDir().mkpath(folder);
    const Environment host{
        {QStringLiteral("PATH"), QStringLiteral("/home/user/bin")},
        {QStringLiteral("JAVA_HOME"), QStringLiteral("/usr/lib/jvm/default")},
    };
    // Taken from the process-wide setting when none is given.
    ProcessEnvironment::setCustomBioToolsPath(folder);
    Environment environment = ProcessEnvironment::makeProcessEnvironment(std::nullopt, host, production);
    EXPECT_EQ(environment.value(QStringLiteral("PATH")),
              folder + QStringLiteral("/conda/bin:") + folder + QStringLiteral("/conda/lib/jvm/bin:") + folder
                  + QStringLiteral("/bin:") + systemPath());
    EXPECT_EQ(environment.value(QStringLiteral("CONDA_PREFIX")), folder + QStringLiteral("/conda"));
    EXPECT_FALSE(environment.contains(QStringLiteral("JAVA_HOME")));

    root.writeFile(QStringLiteral("tools/conda/lib/jvm/bin/java"), "#!/bin/sh\n", true);
    environment = ProcessEnvironment::makeProcessEnvironment(std::nullopt, host, production);
    EXPECT_EQ(environment.value(QStringLiteral("JAVA_HOME")), folder + QStringLiteral("/conda/lib/jvm"));

    // A given folder wins over the process-wide one; an empty one means none.
    ProcessEnvironment::setCustomBioToolsPath(QStringLiteral("/elsewhere"));
    EXPECT_EQ(
        ProcessEnvironment::makeProcessEnvironment(folder, host, production).value(QStringLiteral("CONDA_PREFIX")),
        folder + QStringLiteral("/conda"));
    EXPECT_EQ(
        ProcessEnvironment::makeProcessEnvironment(QString(), host, production).value(QStringLiteral("CONDA_PREFIX")),
        root.home() + QStringLiteral("/.veltor/conda"));
}

TEST(ProcessEnvironment, ReferencePathStaysLocal)
{
    TestRoot root;
    const VeltorRuntimeContext production;
    const QString cache =
        VeltorRuntime::temporaryDirectory(production) + QStringLiteral("/Veltor/htslib-ref-cache/%2s/%2s/%s");
    struct Case {
        std::optional<QString> host;
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, cache},
        {QString(), cache},
        {QStringLiteral("/refs/a:/refs/b"), QStringLiteral("/refs/a:/refs/b")},
        {QStringLiteral("/refs:URL=http://www.ebi.ac.uk/ena/cram/md5/%s"), cache},
        {QStringLiteral("https://mirror.example/%s"), cache},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.value_or(QStringLiteral("<unset>")).toStdString());
        Environment environment;
        if (c.host)
            environment.insert(QStringLiteral("REF_PATH"), *c.host);
        ProcessEnvironment::applyLocalHtslibReferencePath(environment, production);
        EXPECT_EQ(environment.value(QStringLiteral("REF_PATH")), c.expected);
    }
}

TEST(ProcessEnvironment, IsolatedEnvironmentIsBuiltFromNothing)
{
    TestRoot root;
    CustomPathGuard guard;
    ProcessEnvironment::setCustomBioToolsPath(std::nullopt);
    const VeltorRuntimeContext isolated(root.path(), false, std::nullopt, {});
    const Environment host{{QStringLiteral("SECRET_OF_THE_DEVELOPER"), QStringLiteral("x")},
                           {QStringLiteral("PATH"), QStringLiteral("/home/dev/bin")}};
    const Environment environment = ProcessEnvironment::makeProcessEnvironment(std::nullopt, host, isolated);

    const QString home = VeltorRuntime::homeDirectory(isolated);
    const QString base = home + QStringLiteral("/.veltor");
    const QString temporary = VeltorRuntime::temporaryDirectory(isolated);
    Environment expected{
        {QStringLiteral("HOME"), home},
        {QStringLiteral("CONDA_PREFIX"), base + QStringLiteral("/conda")},
        {QStringLiteral("TMPDIR"), temporary},
        {QStringLiteral("PATH"),
         base + QStringLiteral("/conda/bin:") + base + QStringLiteral("/conda/lib/jvm/bin:") + base
             + QStringLiteral("/bin:") + systemPath()},
        {QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1")},
        {QStringLiteral("PYTHONPATH"), QString()},
        {QStringLiteral("LANG"), ProcessEnvironment::isolatedLocale()},
        {QStringLiteral("LC_ALL"), ProcessEnvironment::isolatedLocale()},
        {QStringLiteral("REF_PATH"), temporary + QStringLiteral("/Veltor/htslib-ref-cache/%2s/%2s/%s")},
    };
    if (!subdir.isEmpty())
        expected.insert(QStringLiteral("CONDA_SUBDIR"), subdir);
    EXPECT_EQ(environment, expected);
    EXPECT_TRUE(ProcessEnvironment::isolatedLocale() == QStringLiteral("en_US.UTF-8")
                || ProcessEnvironment::isolatedLocale() == QStringLiteral("C.UTF-8"));

    // A custom folder inside the root becomes the base, Java included.
    const QString folder = root.file(QStringLiteral("custom"));
    root.writeFile(QStringLiteral("custom/conda/lib/jvm/bin/java"), "#!/bin/sh\n", true);
    const Environment custom = ProcessEnvironment::makeProcessEnvironment(folder, host, isolated);
    EXPECT_EQ(custom.value(QStringLiteral("CONDA_PREFIX")), folder + QStringLiteral("/conda"));
    EXPECT_EQ(custom.value(QStringLiteral("JAVA_HOME")), folder + QStringLiteral("/conda/lib/jvm"));
    EXPECT_TRUE(custom.value(QStringLiteral("PATH")).startsWith(folder + QStringLiteral("/conda/bin:")));
}

} // namespace
} // namespace veltor::test

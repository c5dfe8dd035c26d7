#include "Services/Process/ProcessEnvironment.h"

#include "Services/Process/ManagedProcessLaunch.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QProcessEnvironment>

#include <clocale>
#include <locale.h>
#include <mutex>

namespace veltor {
namespace {

std::mutex& customPathLock()
{
    static std::mutex lock;
    return lock;
}

std::optional<QString>& customPath()
{
    static std::optional<QString> path;
    return path;
}

const QString managedFolder = QStringLiteral("/.veltor");
const QString managedPrefix = QStringLiteral("/.veltor/conda");

void setCommonPythonAndConda(ProcessEnvironment::Environment& environment)
{
    environment.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONPATH"), QString());
    if (const auto subdir = ProcessEnvironment::condaSubdir())
        environment.insert(QStringLiteral("CONDA_SUBDIR"), *subdir);
}

} // namespace

const QStringList& ProcessEnvironment::systemFolders()
{
    static const QStringList folders{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                                     QStringLiteral("/sbin")};
    return folders;
}

void ProcessEnvironment::setCustomBioToolsPath(std::optional<QString> path)
{
    std::lock_guard lock(customPathLock());
    customPath() = std::move(path);
}

std::optional<QString> ProcessEnvironment::getCustomBioToolsPath()
{
    std::lock_guard lock(customPathLock());
    return customPath();
}

std::optional<QString> ProcessEnvironment::condaSubdir()
{
#if defined(__x86_64__)
    return QStringLiteral("linux-64");
#elif defined(__aarch64__)
    return QStringLiteral("linux-aarch64");
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return QStringLiteral("linux-ppc64le");
#else
    return std::nullopt;
#endif
}

QString ProcessEnvironment::isolatedLocale()
{
    static const QString locale = [] {
        if (locale_t probe = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr))) {
            ::freelocale(probe);
            return QStringLiteral("en_US.UTF-8");
        }
        return QStringLiteral("C.UTF-8");
    }();
    return locale;
}

ProcessEnvironment::Environment ProcessEnvironment::applicationEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment result;
    for (const QString& name : system.keys())
        result.insert(name, system.value(name));
    return result;
}

ProcessEnvironment::Environment ProcessEnvironment::removingHostCondaSettings(const Environment& environment)
{
    static const QStringList removed{
        QStringLiteral("CONDARC"),         QStringLiteral("CONDA_CHANNELS"),  QStringLiteral("CONDA_PKGS_DIRS"),
        QStringLiteral("CONDA_ENVS_PATH"), QStringLiteral("CONDA_ENVS_DIRS"), QStringLiteral("CONDA_DEFAULT_ENV"),
        QStringLiteral("CONDA_PREFIX"),    QStringLiteral("CONDA_SUBDIR"),
    };
    Environment result;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (removed.contains(it.key()) || it.key().startsWith(QLatin1String("MAMBA_")))
            continue;
        result.insert(it.key(), it.value());
    }
    return result;
}

void ProcessEnvironment::applyLocalHtslibReferencePath(Environment& environment, const VeltorRuntimeContext& context)
{
    const QString key = QStringLiteral("REF_PATH");
    const auto existing = environment.constFind(key);
    if (existing != environment.cend() && !existing->isEmpty() && !existing->contains(QLatin1String("://"))
        && !existing->contains(QLatin1String("URL="))) {
        return; // the user's own local reference path
    }
    // htslib's layout of a reference cache by MD5 digest; a reference that is
    // not cached is then not fetched from the network.
    environment.insert(key,
                       VeltorRuntime::temporaryDirectory(context) + QStringLiteral("/Veltor/htslib-ref-cache")
                           + QStringLiteral("/%2s/%2s/%s"));
}

ProcessEnvironment::Environment
ProcessEnvironment::makeProcessEnvironment(std::optional<QString> customBioToolsDirectory)
{
    const VeltorRuntimeContext& context = VeltorRuntimeContext::current();
    return makeProcessEnvironment(std::move(customBioToolsDirectory),
                                  context.isIsolated() ? Environment() : applicationEnvironment(), context);
}

ProcessEnvironment::Environment
ProcessEnvironment::makeProcessEnvironment(std::optional<QString> customBioToolsDirectory,
                                           const Environment& applicationEnvironment,
                                           const VeltorRuntimeContext& context)
{
    const std::optional<QString> folder = customBioToolsDirectory ? customBioToolsDirectory : getCustomBioToolsPath();
    const bool custom = folder && !folder->isEmpty();
    const QStringList& system = systemFolders();
    Environment environment;

    if (context.isIsolated()) {
        // An empty custom folder counts as none here too: taken literally it
        // would put paths at the file-system root into PATH.
        if (custom && !context.allowsReadOnlyAccess(*folder))
            VeltorRuntime::requireContained(*folder, context);
        const QString home = VeltorRuntime::homeDirectory(context);
        const QString base = custom ? *folder : home + managedFolder;
        const QString java = base + QStringLiteral("/conda/lib/jvm");
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("CONDA_PREFIX"), base + QStringLiteral("/conda"));
        environment.insert(QStringLiteral("TMPDIR"), VeltorRuntime::temporaryDirectory(context));
        environment.insert(QStringLiteral("PATH"),
                           (QStringList{base + QStringLiteral("/conda/bin"), java + QStringLiteral("/bin"),
                                        base + QStringLiteral("/bin")}
                            + system)
                               .join(u':'));
        const QString locale = isolatedLocale();
        environment.insert(QStringLiteral("LANG"), locale);
        environment.insert(QStringLiteral("LC_ALL"), locale);
        setCommonPythonAndConda(environment);
        if (ManagedProcessLaunch::isExecutableFile(java + QStringLiteral("/bin/java")))
            environment.insert(QStringLiteral("JAVA_HOME"), java);
        applyLocalHtslibReferencePath(environment, context);
        return environment;
    }

    environment = removingHostCondaSettings(applicationEnvironment);
    // The process's home folder as the system reports it, not a runtime folder.
    const QString managed = QDir::homePath() + managedPrefix;
    const QString prefix = custom ? *folder + QStringLiteral("/conda") : managed;

    QStringList path;
    if (custom) {
        path << *folder + QStringLiteral("/conda/bin") << *folder + QStringLiteral("/conda/lib/jvm/bin")
             << *folder + QStringLiteral("/bin") << system;
    } else {
        path << managed + QStringLiteral("/bin") << QStringLiteral("/usr/local/bin") << system;
        for (const QString& entry : applicationEnvironment.value(QStringLiteral("PATH")).split(u':'))
            if (!entry.isEmpty())
                path << entry;
    }
    environment.insert(QStringLiteral("PATH"), path.join(u':'));
    environment.insert(QStringLiteral("CONDA_PREFIX"), prefix);
    setCommonPythonAndConda(environment);

    if (custom) {
        if (ManagedProcessLaunch::isExecutableFile(prefix + QStringLiteral("/lib/jvm/bin/java")))
            environment.insert(QStringLiteral("JAVA_HOME"), prefix + QStringLiteral("/lib/jvm"));
        else
            environment.remove(QStringLiteral("JAVA_HOME"));
    } else if (ManagedProcessLaunch::isExecutableFile(prefix + QStringLiteral("/bin/java"))) {
        environment.insert(QStringLiteral("JAVA_HOME"), prefix);
    }
    applyLocalHtslibReferencePath(environment, context);
    return environment;
}

} // namespace veltor

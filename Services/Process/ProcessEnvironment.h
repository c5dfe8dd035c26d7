#pragma once

#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QMap>
#include <QString>

#include <optional>

namespace veltor {

// The environment every external tool receives. The tools of the managed conda
// installation (or of the user's custom tools folder) win over anything
// installed elsewhere; the user's own conda and mamba settings cannot steer the
// managed installation; the conda package platform is pinned to the host's;
// Python ignores the user's personal site folder; Java tools find the managed
// Java runtime; htslib-based tools look CRAM references up in a local cache
// instead of downloading them. Under test isolation the environment is built
// from nothing, so no variable of the developer's machine reaches a tool.
//
// No library path is ever set here: a global LD_LIBRARY_PATH would make system
// programs load the managed environment's libraries.
//
// Also holds the process-wide custom tools path that the tools model publishes.
// All functions are thread-safe.
class ProcessEnvironment {
public:
    ProcessEnvironment() = delete;

    using Environment = QMap<QString, QString>;

    // The system folders appended to every PATH, in this order.
    static const QStringList& systemFolders();

    // The process-wide custom tools folder (none at start). The tools model sets
    // it when it is created and on every accepted change; a change reaches the
    // next environment that is built.
    static void setCustomBioToolsPath(std::optional<QString> path);
    static std::optional<QString> getCustomBioToolsPath();

    // The complete environment for a child process. `customBioToolsDirectory`:
    // the custom tools folder to use; when none is given, the process-wide one.
    // A given empty text counts as no custom folder. Never fails; under test
    // isolation a custom folder outside the permitted roots ends the process
    // (VeltorRuntime::requireContained).
    static Environment makeProcessEnvironment(std::optional<QString> customBioToolsDirectory = std::nullopt);
    // The same from given facts: the application's own environment and the
    // runtime context (tests pass theirs).
    static Environment makeProcessEnvironment(std::optional<QString> customBioToolsDirectory,
                                              const Environment& applicationEnvironment,
                                              const VeltorRuntimeContext& context);

    // A copy without CONDARC, CONDA_CHANNELS, CONDA_PKGS_DIRS, CONDA_ENVS_PATH,
    // CONDA_ENVS_DIRS, CONDA_DEFAULT_ENV, CONDA_PREFIX, CONDA_SUBDIR and every
    // variable whose name begins with "MAMBA_" (case-sensitive).
    static Environment removingHostCondaSettings(const Environment& environment);

    // Keeps a REF_PATH that is set, not empty and names local folders only
    // (neither "://" nor "URL=" in it); otherwise points REF_PATH at the local
    // reference cache "<temporary folder>/Veltor/htslib-ref-cache/%2s/%2s/%s".
    // The folder is not created.
    static void applyLocalHtslibReferencePath(Environment& environment,
                                              const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

    // The conda package platform of this machine ("linux-64" on x86_64,
    // "linux-aarch64" on arm64, "linux-ppc64le" on ppc64le); none on other
    // machines, where conda's own choice is kept.
    static std::optional<QString> condaSubdir();

    // The UTF-8 locale of the isolated environment: "en_US.UTF-8" where the
    // system has it, else "C.UTF-8" (a locale that does not exist would make
    // tools print warnings into their output).
    static QString isolatedLocale();

    // The application's own environment.
    static Environment applicationEnvironment();
};

} // namespace veltor

#pragma once

#include "Services/HLA/HLALAHealthReport.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltor {

// The layout of the application-owned HLA*LA install: the launcher "HLA-LA",
// the upstream checkout "src" (with "HLA-LA.pl" and "paths.ini"), the compiled
// program "bin/HLA-LA", and the "runtime" and "shims" folders. A plain value;
// the checks read the file system and never fail.
struct HLALAAdapter {
    QString installDir;
    QString srcDir;
    QString binDir;
    QString runtimeDir;
    QString shimsDir;

    explicit HLALAAdapter(const QString& installFolder);

    QString wrapperPath() const;  // installDir/HLA-LA
    QString binaryPath() const;   // binDir/HLA-LA
    QString pathsIniPath() const; // srcDir/paths.ini

    // The install's problems, in check order; empty when it is usable.
    QStringList validateInstalled() const;
    // validateInstalled() followed by the problems of the tools HLA*LA calls
    // (samtools, bwa, Java, Picard SamToFastq) and of the typing graph folder.
    HLALAHealthReport healthCheck(const std::optional<QString>& samtoolsPath, const std::optional<QString>& bwaPath,
                                  const std::optional<QString>& javaPath,
                                  const std::optional<QString>& picardSamToFastqPath,
                                  const std::optional<QString>& graphDirectory) const;

    // The install folder of an HLA*LA executable: its folder, or that folder's
    // parent when the folder is "bin".
    static QString installRoot(const QString& executablePath);
    // The "key=value" entries of "paths.ini" (key and value trimmed of blanks,
    // both non-empty; a later key wins). None when the file cannot be read or is
    // not UTF-8.
    std::optional<QHash<QString, QString>> pathsIniEntries() const;
    // What keeps the install and the tools that "paths.ini" names from running;
    // empty means ready. The graph folder is not judged here.
    QStringList runtimeReadinessIssues() const;

    // The environment for running HLA*LA: `base` with the install's
    // "runtime/lib" folder put in front of LD_LIBRARY_PATH; set for the HLA*LA
    // processes only, never globally.
    static QMap<QString, QString> runtimeEnvironment(const QString& installDir, const QMap<QString, QString>& base);
};

} // namespace veltor

#include "Services/HLA/HLALAAdapter.h"

#include "Platform/FileQueries.h"

namespace veltor {
namespace {

using FileQueries::appending;

void checkTool(HLALAHealthReport& report, const QString& name, const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        report.issues.append(name + QStringLiteral(" path missing"));
        return;
    }
    report.checkedPaths.append(*path);
    if (!FileQueries::isExecutableFile(*path))
        report.issues.append(name + QStringLiteral(" not executable: ") + *path);
}

} // namespace

HLALAAdapter::HLALAAdapter(const QString& installFolder)
    : installDir(installFolder)
    , srcDir(appending(installFolder, QStringLiteral("src")))
    , binDir(appending(installFolder, QStringLiteral("bin")))
    , runtimeDir(appending(installFolder, QStringLiteral("runtime")))
    , shimsDir(appending(installFolder, QStringLiteral("shims")))
{}

QString HLALAAdapter::wrapperPath() const
{
    return appending(installDir, QStringLiteral("HLA-LA"));
}
QString HLALAAdapter::binaryPath() const
{
    return appending(binDir, QStringLiteral("HLA-LA"));
}
QString HLALAAdapter::pathsIniPath() const
{
    return appending(srcDir, QStringLiteral("paths.ini"));
}

QStringList HLALAAdapter::validateInstalled() const
{
    QStringList problems;
    if (!FileQueries::isExecutableFile(wrapperPath()))
        problems.append(QStringLiteral("HLA*LA wrapper missing or not executable: ") + wrapperPath());
    if (!FileQueries::exists(appending(srcDir, QStringLiteral("HLA-LA.pl"))))
        problems.append(QStringLiteral("HLA-LA.pl missing in upstream checkout"));
    if (!FileQueries::isExecutableFile(binaryPath()))
        problems.append(QStringLiteral("HLA*LA C++ binary missing: ") + binaryPath());
    if (!FileQueries::exists(pathsIniPath()))
        problems.append(QStringLiteral("paths.ini missing: ") + pathsIniPath());
    return problems;
}

HLALAHealthReport HLALAAdapter::healthCheck(const std::optional<QString>& samtoolsPath,
                                            const std::optional<QString>& bwaPath,
                                            const std::optional<QString>& javaPath,
                                            const std::optional<QString>& picardSamToFastqPath,
                                            const std::optional<QString>& graphDirectory) const
{
    HLALAHealthReport report;
    report.issues = validateInstalled();
    report.checkedPaths = {wrapperPath(), srcDir, pathsIniPath()};
    checkTool(report, QStringLiteral("samtools"), samtoolsPath);
    checkTool(report, QStringLiteral("bwa"), bwaPath);
    if (javaPath && !javaPath->isEmpty())
        checkTool(report, QStringLiteral("java"), javaPath);
    if (picardSamToFastqPath && picardSamToFastqPath->endsWith(QStringLiteral(".jar"))) {
        report.checkedPaths.append(*picardSamToFastqPath);
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(*picardSamToFastqPath);
        if (!info || info->size <= 0)
            report.issues.append(QStringLiteral("Picard SamToFastq JAR missing or empty: ") + *picardSamToFastqPath);
    } else {
        checkTool(report, QStringLiteral("Picard SamToFastq"), picardSamToFastqPath);
    }
    if (!graphDirectory) {
        report.issues.append(QStringLiteral("HLA*LA graph directory missing"));
    } else {
        report.checkedPaths.append(*graphDirectory);
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(*graphDirectory);
        if (!info || !info->directory)
            report.issues.append(QStringLiteral("HLA*LA graph directory missing: ") + *graphDirectory);
    }
    return report;
}

} // namespace veltor

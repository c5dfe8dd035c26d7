// Runs the dbSNP annotation step headless over the VCFs of one folder (no
// dbSNP installed: fallback identifiers, publication, variant table) and
// reports, for bench/variant-table-vs-bcftools.sh, the wall time of the
// variant-table export inside the step and this process's peak resident
// memory during it (bcftools runs as a child and is not counted).
//
//   veltor_variant_table_bench <folder>
//
// Settings, logs and working folders go to <folder>/.bench-home.

#include "App/Models/AppModel.h"
#include "App/Models/LogModel.h"
#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "App/Models/ToolsModel.h"
#include "App/Models/Workspace/WorkspaceModel.h"
#include "Services/Runtime/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

using namespace veltor;

namespace {

// VmHWM of this process in KiB.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts a new peak measurement from the current resident size.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder with the input .vcf.gz>\n", argv[0]);
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString home = folder + QStringLiteral("/.bench-home");
    for (const char* sub : {"", "/config", "/data", "/cache", "/state", "/tmp"})
        QDir().mkpath(home + QString::fromLatin1(sub));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/state")).toLocal8Bit());
    qputenv("TMPDIR", (home + QStringLiteral("/tmp")).toLocal8Bit());
    QCoreApplication application(argc, argv);

    const auto defaults = DefaultsStore::openFile(home + QStringLiteral("/defaults.conf"));
    OperationModel operation;
    LogModel log;
    AppModel app(*defaults);
    ToolsModel tools(*defaults);
    ToolPaths paths;
    paths.bcftools = QStandardPaths::findExecutable(QStringLiteral("bcftools"));
    paths.tabix = QStandardPaths::findExecutable(QStringLiteral("tabix"));
    tools.setTools(paths);
    WorkspaceModel workspace(*defaults);
    workspace.setOperationModel(&operation);
    workspace.setAppModel(&app);
    workspace.setToolsModel(&tools);
    workspace.setLogModel(&log);
    workspace.setTempDirectory(home + QStringLiteral("/tmp"));
    workspace.setOutputDirectory(folder);
    PipelineModel pipeline(*defaults);
    pipeline.setLogModel(&log);
    pipeline.setAppModel(&app);
    pipeline.setOperationModel(&operation);
    pipeline.setWorkspaceModel(&workspace);
    pipeline.setToolsModel(&tools);

    QElapsedTimer total;
    QElapsedTimer exportTimer;
    qint64 exportMilliseconds = -1;
    qint64 peakBeforeExport = -1;
    qint64 peakDuringExport = -1;
    qsizetype seen = 0;
    QObject::connect(&log, &LogModel::consoleLinesChanged, [&] {
        const auto& lines = log.consoleLines();
        for (; seen < lines.size(); ++seen) {
            const QString& text = lines[seen].text;
            if (text.contains(QStringLiteral("Schritt 3/3"))) {
                peakBeforeExport = peakResidentKiB();
                resetPeakResident();
                exportTimer.start();
            } else if (text.contains(QStringLiteral("✅ TSV:"))) {
                exportMilliseconds = exportTimer.elapsed();
                peakDuringExport = peakResidentKiB();
            }
        }
        if (lines.size() < seen)
            seen = lines.size();
    });

    bool ended = false;
    total.start();
    pipeline.annotateVCF(std::nullopt, CancellationToken(), [&](bool) {
        ended = true;
        application.quit();
    });
    if (!ended)
        application.exec();
    const qint64 totalMilliseconds = total.elapsed();
    if (exportMilliseconds < 0) {
        std::fprintf(stderr, "the step wrote no variant table; its log:\n");
        for (const auto& line : log.consoleLines())
            std::fprintf(stderr, "%s\n", qPrintable(line.text));
        return 1;
    }
    std::printf("step_seconds=%.3f\nexport_seconds=%.3f\npeak_rss_kib_before_export=%lld\n"
                "peak_rss_kib_during_export=%lld\n",
                totalMilliseconds / 1000.0, exportMilliseconds / 1000.0, static_cast<long long>(peakBeforeExport),
                static_cast<long long>(peakDuringExport));
    return 0;
}

#include "Models/CalibrationLog.h"

#include "Platform/FileQueries.h"
#include "Services/Core/SerialQueue.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltor::CalibrationLog {
namespace {

// Trimmed once over trimThresholdBytes, the log never legitimately grows far
// past it; a larger file (or a FIFO or device in its place) is not read.
constexpr qint64 maximumReadBytes = 4 * trimThresholdBytes;

SerialQueue& writer()
{
    static SerialQueue queue(QStringLiteral("io.kestrix.veltor.callog"));
    return queue;
}

QString rule()
{
    return QStringLiteral("# ") + QString(76, u'=');
}

void appendToFile(const QString& path, const QByteArray& bytes)
{
    // O_NOFOLLOW: the log is never written through a link planted in its place.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        next += written;
        left -= written;
    }
    ::close(fd);
}

void trimIfLarge(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_size <= trimThresholdBytes)
        return;
    const FileQueries::FileContent content = FileQueries::readWholeFile(path, maximumReadBytes);
    if (content.error != 0)
        return;
    const QString text = QString::fromUtf8(content.bytes);

    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // The header is written anew; notes appended to it go with it.
    lines.removeIf([](const QString& line) { return line.startsWith(u'#'); });
    if (lines.size() > linesKeptByTrim)
        lines = lines.mid(lines.size() - linesKeptByTrim);
    QString trimmed = header() + lines.join(u'\n');
    if (!lines.isEmpty())
        trimmed += u'\n';
    try {
        VeltorRuntime::writeAtomically(trimmed.toUtf8(), path);
    } catch (const std::exception&) {
        // Tried again after the next line.
    }
}

void writeLine(const QString& path, const QByteArray& line)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        try {
            VeltorRuntime::writeAtomically(header().toUtf8(), path);
        } catch (const std::exception&) {
            // Appending below fails as well, and the line is lost.
        }
    }
    appendToFile(path, line);
    trimIfLarge(path);
}

} // namespace

QString filePath()
{
    const QStringList folders = VeltorRuntime::urls(QStandardPaths::GenericDataLocation);
    const QString support =
        folders.isEmpty() ? VeltorRuntime::homeDirectory() + QStringLiteral("/.local/share") : folders.first();
    const QString folder = support + QStringLiteral("/Veltor");
    QDir().mkpath(folder); // a failure costs the line, nothing more
    return folder + QStringLiteral("/cal.log");
}

QString formatLine(const QString& timestamp, const QString& category, const QString& type, double durationSeconds,
                   const QMap<QString, QString>& metrics, const QString& outcome)
{
    const double duration = std::isfinite(durationSeconds) && durationSeconds > 0 ? durationSeconds : 0.0;
    QStringList pairs;
    for (auto metric = metrics.cbegin(); metric != metrics.cend(); ++metric)
        pairs.append(metric.key() + u'=' + metric.value());
    QString cleanType = type;
    cleanType.replace(u'\t', u' ');
    const QStringList fields{
        timestamp,
        category,
        cleanType,
        QString::asprintf("%.1f", duration),
        pairs.isEmpty() ? QStringLiteral("-") : pairs.join(u','),
        outcome,
    };
    return fields.join(u'\t') + u'\n';
}

void record(const QString& category, const QString& type, double durationSeconds, const QMap<QString, QString>& metrics,
            const QString& outcome)
{
    const QString timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray line = formatLine(timestamp, category, type, durationSeconds, metrics, outcome).toUtf8();
    // The runtime context first: the queue's last work at exit still needs it,
    // so it must be made (and destroyed) around the queue.
    static_cast<void>(VeltorRuntimeContext::current());
    writer().post([line] { writeLine(filePath(), line); });
}

void flush()
{
    writer().flush();
}

QList<CalibrationRecord> records()
{
    const FileQueries::FileContent content = FileQueries::readWholeFile(filePath(), maximumReadBytes);
    if (content.error != 0)
        return {};
    const QString text = QString::fromUtf8(content.bytes);
    QList<CalibrationRecord> result;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts))
        if (std::optional<CalibrationRecord> parsed = CalibrationRecord::fromLine(line))
            result.append(std::move(*parsed));
    return result;
}

QString header()
{
    const QStringList lines{
        rule(),
        QStringLiteral("# cal.log — Veltor Kalibrierungs-Log  (maschinen- UND KI-lesbar)"),
        rule(),
        QStringLiteral("# ZWECK: Jeder Prozess, den der Nutzer ausführt, hängt hier GENAU EINE Zeile an"),
        QStringLiteral("# (automatisch und lokal, unabhängig von früheren Debug-Einstellungen)."),
        QStringLiteral("# Aus diesen Zeilen lernen wir die ECHTEN Laufzeiten und kalibrieren die"),
        QStringLiteral("# Fortschrittsgewichte, damit die %-Anzeige der echten Arbeit entspricht."),
        QStringLiteral("#"),
        QStringLiteral("# ANLEITUNG ZUR PFLEGE DER STANDARDGEWICHTE:"),
        QStringLiteral("#   1. Die Zeilen nach category und type gruppieren."),
        QStringLiteral("#   2. Für category workflow-step je type den MEDIAN von durationSec bilden."),
        QStringLiteral("#      Die Verhältnisse dieser Mediane sind die Zielverhältnisse der"),
        QStringLiteral("#      Kostengewichte (pipelineCostWeight) der Schritttypen."),
        QStringLiteral("#   3. Laufzeiten ins Verhältnis zur Eingabegröße setzen; dazu dienen die"),
        QStringLiteral("#      Metriken (z. B. inputBytes, threads, ref, coverage, rsidCount)."),
        QStringLiteral("#   4. Die Standard-Kostengewichte so anpassen, dass ihre Verhältnisse den"),
        QStringLiteral("#      gemessenen Medianen entsprechen (ganze Zahlen). Sie bleiben der"),
        QStringLiteral("#      Rückfall, solange zu wenige Messungen vorliegen."),
        QStringLiteral("#   5. Ausreißer nicht berücksichtigen: outcome ungleich success sowie"),
        QStringLiteral("#      Laufzeiten außerhalb des 1,5-fachen Interquartilsabstands (1.5 × IQR)."),
        QStringLiteral("#   6. Zur Laufzeit nutzt WeightCalibrator dieselben Daten automatisch:"),
        QStringLiteral("#      den Median pro type, sobald je Schritt mindestens minSamples"),
        QStringLiteral("#      erfolgreiche Messungen vorliegen."),
        QStringLiteral("#"),
        QStringLiteral("# VORGEHEN:"),
        QStringLiteral("#   - Median und Anzahl der Messungen je type notieren."),
        QStringLiteral("#   - Daraus die neuen Gewichtsverhältnisse berechnen und eintragen."),
        QStringLiteral("#   - Optional am Ende eine Notiz \"# LEARN <Datum>: ...\" als Prüfspur anhängen;"),
        QStringLiteral("#     solche Zeilen werden beim Einlesen ignoriert."),
        QStringLiteral("#"),
        QStringLiteral("# FORMAT (Tab-getrennt, eine Zeile pro Prozess):"),
        QStringLiteral("#   ISO8601_TS \\t category \\t type \\t durationSec \\t metricsCSV \\t outcome"),
        QStringLiteral("#   - metricsCSV: key=value,key=value  (\"-\" = keine Werte)"),
        QStringLiteral("#   - outcome: success | failed | cancelled"),
        QStringLiteral("#"),
        QStringLiteral("# Beispiel:"),
        QStringLiteral("#   2026-05-30T18:00:00Z\\tworkflow-step\\talignFASTQ\\t742.3\\t"
                       "inputBytes=18243000000,threads=8,ref=hg38\\tsuccess"),
        rule(),
    };
    return lines.join(u'\n') + u'\n';
}

} // namespace veltor::CalibrationLog

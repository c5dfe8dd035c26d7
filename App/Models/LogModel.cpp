#include "App/Models/LogModel.h"
#include "App/Models/LogModel_p.h"
#include "Services/Core/SerialQueue.h"

#include "Services/Core/Localization.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/VeltorRuntime.h"

#include <QDir>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cmath>

namespace veltor {

namespace {

const QString timeFormat = QStringLiteral("HH:mm:ss.zzz");
const QString sessionFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString summaryTimestampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString summaryFilenameFormat = QStringLiteral("yyyy-MM-dd_HH-mm");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Trims blanks and tabs (horizontal white space), keeping line breaks.
QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace() && !isLineBreak(text[begin]))
        ++begin;
    while (end > begin && text[end - 1].isSpace() && !isLineBreak(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool startsWithAny(const QString& text, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

QString defaultSessionLog()
{
    const QStringList support = VeltorRuntime::urls(QStandardPaths::GenericDataLocation);
    const QString base = support.isEmpty() ? VeltorRuntime::temporaryDirectory() : support.first();
    const QString folder = base + QStringLiteral("/Veltor/logs");
    VeltorRuntime::requireContained(folder);
    // A failure here is not fatal: every append creates the folder again.
    QDir().mkpath(folder);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return folder + QStringLiteral("/veltor_") + QDateTime::currentDateTime().toString(sessionFormat) + QLatin1Char('_')
        + id + QStringLiteral(".log");
}

// The first `count` user-perceived characters of `text`.
QString prefixGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    return seen < count ? text : text.left(finder.position());
}

} // namespace

// --- Entries ---------------------------------------------------------------------

QString LogModel::LogEntry::message() const
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QStringView inside = QStringView(trimmed).mid(1, close - 1);
            bool timeLike = true;
            bool hasColon = false;
            for (QChar c : inside) {
                if (c == QLatin1Char(':'))
                    hasColon = true;
                else if (c != QLatin1Char('.') && !c.isNumber())
                    timeLike = false;
            }
            if (timeLike && hasColon)
                return trimmedBlanks(trimmed.mid(close + 1));
        }
    }
    return trimmed;
}

bool LogModel::LogEntry::isError() const
{
    if (level == LogLevel::error)
        return true;
    const QString lowered = message().toLower();
    return startsWithAny(lowered, {u"[fehler]", u"❌", u"error:", u"[error]"});
}

bool LogModel::LogEntry::isWarning() const
{
    if (isError())
        return false;
    if (level == LogLevel::warn)
        return true;
    const QString lowered = message().toLower();
    // "⚠" also covers the emoji form with the variation selector; "[w::" is the
    // upper-case warning prefix of the htslib tools.
    return startsWithAny(lowered, {u"⚠", u"[warnung]", u"warning:", u"[warning]", u"[w::"});
}

// --- Model -------------------------------------------------------------------------

LogModel::LogModel(const QString& logFileURL, qint64 rotationBytes, QObject* parent)
    : QObject(parent)
    , m_logFileURL(logFileURL.isEmpty() ? defaultSessionLog() : logFileURL)
    , m_rotationBytes(std::max<qint64>(rotationBytes, 1))
    , m_fileWriteState(std::make_shared<LogFileWriteState>())
{
    m_appender = makeFileAppender();
}

LogModel::~LogModel()
{
    // Lines queued for this model's file land before the model (and whoever
    // owns its folder) goes away.
    detail::logFileWriterQueue().flush();
}

void LogModel::log(const QString& message, LogLevel level, bool debugEnabled, bool persistToFile)
{
    Q_UNUSED(debugEnabled);

    const QString trimmed = message.trimmed();
    static const QString alertMarker = QStringLiteral("[Fehler]");
    if (trimmed.startsWith(alertMarker))
        emit errorAlertRequested(trimmed.mid(alertMarker.size()));
    else if (level == LogLevel::error)
        emit errorAlertRequested(trimmed);

    const QString line =
        QLatin1Char('[') + QDateTime::currentDateTime().toString(timeFormat) + QStringLiteral("] ") + message;

    if (level != LogLevel::debug) {
        ++m_logIDCounter;
        ++m_logsSinceLastClear;
        m_consoleLines.append(LogEntry{m_logIDCounter, line, level});
        if (m_consoleLines.size() > consoleCapacity)
            m_consoleLines.remove(0, m_consoleLines.size() - consoleCapacity);
        emit logIDCounterChanged();
        emit logsSinceLastClearChanged();
        emit consoleLinesChanged();
    }

    if (persistToFile)
        appendToLogFile(line);

    m_runLogBuffer.append(line);
    if (m_runLogBuffer.size() > runCaptureCapacity) {
        const qsizetype removed = m_runLogBuffer.size() - runCaptureCapacity;
        m_runLogBuffer.remove(0, removed);
        setRunLogDroppedLines(m_runLogDroppedLines + removed);
    }
    emit runLogBufferChanged();
}

void LogModel::logOutput(const QString& output)
{
    const QStringList pieces = output.split(QLatin1Char('\n'));
    for (const QString& piece : pieces) {
        const QString trimmed = trimmedBlanks(piece);
        if (!trimmed.isEmpty())
            log(QStringLiteral("  ") + trimmed);
    }
}

void LogModel::clearLog()
{
    ++m_consoleClearGeneration;
    emit consoleClearGenerationChanged();
    if (!m_consoleLines.isEmpty()) {
        m_consoleLines.clear();
        emit consoleLinesChanged();
    }
    if (m_logsSinceLastClear != 0) {
        m_logsSinceLastClear = 0;
        emit logsSinceLastClearChanged();
    }
}

void LogModel::setLastClearStoredLogsFailed(bool value)
{
    if (m_lastClearStoredLogsFailed == value)
        return;
    m_lastClearStoredLogsFailed = value;
    emit lastClearStoredLogsFailedChanged();
}

void LogModel::setRunLogDroppedLines(qint64 value)
{
    if (m_runLogDroppedLines == value)
        return;
    m_runLogDroppedLines = value;
    emit runLogDroppedLinesChanged();
}

// --- Run capture ------------------------------------------------------------------

void LogModel::startRunCapture()
{
    if (!m_runLogBuffer.isEmpty()) {
        m_runLogBuffer.clear();
        emit runLogBufferChanged();
    }
    setRunLogDroppedLines(0);
}

QString LogModel::captureRunLog()
{
    const qsizetype beyond = std::max<qsizetype>(0, m_runLogBuffer.size() - runCaptureCapacity);
    const qint64 dropped = m_runLogDroppedLines + beyond;
    QStringList lines = m_runLogBuffer.mid(beyond);
    if (dropped > 0) {
        lines.prepend(QStringLiteral("[Protokollauszug gekürzt: ") + QString::number(dropped)
                      + QStringLiteral(" frühere Zeilen ausgelassen. Vollständige Session über den "
                                       "Protokoll-Export, Datei: ")
                      + m_logFileURL + QLatin1Char(']'));
    }
    const QString text = lines.join(QLatin1Char('\n'));
    startRunCapture();
    return text;
}

// --- Run summary ------------------------------------------------------------------

QString LogModel::durationText(double seconds)
{
    // 2^63: the whole seconds must fit a signed 64-bit number either way.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(seconds) || seconds >= limit || seconds <= -limit)
        return l10n(QStringLiteral("logs.durationUnavailable"));
    const qint64 whole = qint64(std::trunc(seconds));
    if (whole >= 60)
        return QString::number(whole / 60) + QStringLiteral(" min ") + QString::number(whole % 60)
            + QStringLiteral(" s");
    return QString::number(whole) + QStringLiteral(" s");
}

QString LogModel::runSummaryFileName(const QString& sampleName, const QDateTime& now)
{
    QString safe = sampleName;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_'));
    return prefixGraphemes(safe, 50) + QStringLiteral("_veltor_") + now.toString(summaryFilenameFormat)
        + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt");
}

QString LogModel::runSummaryText(const QString& title, const QString& sampleName,
                                 const QList<RunSummaryEntry>& settings, const QString& outcome, double durationSeconds,
                                 const QDateTime& now)
{
    const QString separator(62, QChar(0x2500));
    qsizetype longestLabel = 10;
    if (!settings.isEmpty()) {
        longestLabel = 0;
        for (const RunSummaryEntry& entry : settings)
            longestLabel = std::max(longestLabel, entry.label.size());
    }
    const qsizetype width = std::max<qsizetype>(16, longestLabel + 2);
    const auto labelled = [width](const QString& label, const QString& value) {
        return label + QString(std::max<qsizetype>(1, width - label.size()), QLatin1Char(' ')) + value;
    };

    QStringList lines;
    lines << QStringLiteral("Veltor: ") + title << separator
          << labelled(QStringLiteral("Datum:"), now.toString(summaryTimestampFormat))
          << labelled(QStringLiteral("Probe:"), sampleName) << QString();
    if (!settings.isEmpty()) {
        lines << QStringLiteral("Einstellungen") << separator;
        for (const RunSummaryEntry& entry : settings)
            lines << labelled(entry.label + QLatin1Char(':'), entry.value);
        lines << QString();
    }
    lines << separator << labelled(QStringLiteral("Ergebnis:"), outcome)
          << labelled(QStringLiteral("Dauer:"), durationText(durationSeconds)) << separator
          << QStringLiteral("Erstellt von Veltor App (Kestrix) · ") + QLatin1String(makerWebAddress);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// --- Wiring -----------------------------------------------------------------------

void installProcessDiagnosticSinks(LogModel& model)
{
    // The file blocks reach the session file through the appender, so the
    // console copy must not be persisted a second time.
    ProcessDiagnosticLogger::installUILogger(LogSinks::onThreadOf(
        &model, [&model](const QString& text, LogLevel level) { model.log(text, level, false, false); }));
    ProcessDiagnosticLogger::installFileLogger(model.makeFileAppender());
}

} // namespace veltor

#include "moc_LogModel.cpp"

#include "Services/Diagnostics/DiagnosticEventStore.h"

#include "Platform/FileSystemCalls.h"
#include "Platform/PosixError.h"
#include "Services/Core/Logging.h"
#include "Services/Diagnostics/DiagnosticErrorIdentity.h"
#include "Services/Diagnostics/DiagnosticSupport_p.h"
#include "Services/Process/ProcessDiagnosticLogger.h"
#include "Services/Runtime/FileError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VELTOR_LOGGING_CATEGORY(lcDiagnosticEvents, "DiagnosticEventStore")

namespace veltor {
namespace {

constexpr qsizetype maximumFields = 40;
constexpr qsizetype maximumKeyCharacters = 80;
constexpr qsizetype maximumValueCharacters = 512;

const std::array<QLatin1StringView, 11> forbiddenKeyParts{
    QLatin1StringView("password"),      QLatin1StringView("token"),       QLatin1StringView("secret"),
    QLatin1StringView("authorization"), QLatin1StringView("cookie"),      QLatin1StringView("genotype"),
    QLatin1StringView("sequence"),      QLatin1StringView("environment"), QLatin1StringView("stdout"),
    QLatin1StringView("stderr"),        QLatin1StringView("commandline"),
};

const QString droppedMessage =
    QStringLiteral("Diagnoseaufzeichnung unvollständig: Ereignisse konnten nicht gespeichert werden.");

bool lessByCodePoint(const QString& left, const QString& right)
{
    // UTF-16 order differs from code-point order only around surrogates; compare
    // code points so keys sort as the file format says.
    const QList<uint> a = left.toUcs4();
    const QList<uint> b = right.toUcs4();
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

void DiagnosticEventStore::reportFailure(const QString& message)
{
    ProcessDiagnosticLogger::reportWriteFailure(message);
}

DiagnosticEventStore::DiagnosticEventStore(QString fileURL, QString sessionID, qsizetype maximumPending,
                                           quint64 maximumBytes, FailureReporter onFailure)
    : m_fileURL(std::move(fileURL))
    , m_sessionID(std::move(sessionID))
    , m_origin(diagnostics::monotonicNanoseconds())
    , m_maximumPending(maximumPending)
    , m_maximumBytes(maximumBytes)
    , m_onFailure(std::move(onFailure))
    , m_queue(QStringLiteral("io.kestrix.Veltor.diagnostic-events"))
{}

QMap<QString, QString> DiagnosticEventStore::safeFields(const QMap<QString, QString>& fields)
{
    QStringList keys = fields.keys();
    std::sort(keys.begin(), keys.end(), lessByCodePoint);
    if (keys.size() > maximumFields)
        keys.resize(maximumFields);
    QMap<QString, QString> cleaned;
    for (const QString& key : std::as_const(keys)) {
        const QString lowered = key.toLower();
        const bool forbidden = std::any_of(forbiddenKeyParts.cbegin(), forbiddenKeyParts.cend(),
                                           [&](QLatin1StringView part) { return lowered.contains(part); });
        if (forbidden)
            continue;
        cleaned.insert(diagnostics::graphemePrefix(key, maximumKeyCharacters),
                       diagnostics::graphemePrefix(fields.value(key), maximumValueCharacters));
    }
    return cleaned;
}

void DiagnosticEventStore::record(const QString& event, const std::optional<DiagnosticCorrelation>& context,
                                  const QMap<QString, QString>& fields) noexcept
{
    try {
        QMap<QString, QString> cleaned = safeFields(fields);
        QString name = diagnostics::graphemePrefix(event, maximumEventNameCharacters);
        bool firstDrop = false;
        {
            std::lock_guard lock(m_lock);
            if (m_pending >= m_maximumPending || m_failure) {
                firstDrop = m_dropped == 0;
                ++m_dropped;
            } else {
                RuntimeDiagnosticEvent entry;
                entry.sessionID = m_sessionID;
                entry.sequence = m_sequence + 1;
                entry.timestamp = QDateTime::currentDateTimeUtc();
                entry.monotonicElapsedMilliseconds = (diagnostics::monotonicNanoseconds() - m_origin) / 1'000'000;
                entry.event = std::move(name);
                entry.context = context;
                entry.fields = std::move(cleaned);
                // Queued under the lock, so file order is sequence order.
                m_queue.post([this, entry = std::move(entry)] { writeOrFail(entry); });
                ++m_pending;
                ++m_sequence;
                return;
            }
        }
        if (firstDrop && m_onFailure)
            m_onFailure(droppedMessage);
    } catch (const std::exception& error) {
        qCCritical(lcDiagnosticEvents).noquote() << "an event was lost:" << describeError(error);
    } catch (...) {
        qCCritical(lcDiagnosticEvents) << "an event was lost";
    }
}

void DiagnosticEventStore::flush()
{
    m_queue.flush();
}

DiagnosticEventStore::Status DiagnosticEventStore::status() const
{
    std::lock_guard lock(m_lock);
    return {m_dropped, m_failure};
}

void DiagnosticEventStore::writeOrFail(const RuntimeDiagnosticEvent& event) noexcept
{
    try {
        write(event);
    } catch (...) {
        try {
            const DiagnosticErrorIdentity identity = DiagnosticErrorIdentity::of(std::current_exception());
            const QString message = QStringLiteral("Diagnoseaufzeichnung fehlgeschlagen (") + identity.domain
                + QStringLiteral(", Code ") + QString::number(identity.code) + QStringLiteral(").");
            bool first = false;
            {
                std::lock_guard lock(m_lock);
                first = !m_failure.has_value();
                m_failure = message;
                ++m_dropped;
            }
            if (first && m_onFailure)
                m_onFailure(message);
        } catch (...) {
            qCCritical(lcDiagnosticEvents) << "a write failure could not be recorded";
        }
    }
    std::lock_guard lock(m_lock);
    --m_pending;
}

void DiagnosticEventStore::write(const RuntimeDiagnosticEvent& event)
{
    QByteArray line = event.jsonLine();
    if (line.isEmpty())
        throw FileError(FileError::Code::fileWriteUnknown, m_fileURL);
    line.append('\n');
    const quint64 remaining = m_bytesWritten < m_maximumBytes ? m_maximumBytes - m_bytesWritten : 0;
    if (static_cast<quint64>(line.size()) > remaining)
        throw FileError(FileError::Code::fileWriteOutOfSpace, m_fileURL);

    diagnostics::createDirectories(folderOf(m_fileURL), 0700);
    const QByteArray path = FileSystemCalls::encodePath(m_fileURL);
    UniqueFd file(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!file.isOpen()) {
        if (errno != ENOENT)
            throw PosixError(errno, m_fileURL);
        try {
            file = FileSystemCalls::createExclusive(m_fileURL, 0600, O_WRONLY | O_APPEND);
        } catch (const PosixError&) {
            throw FileError(FileError::Code::fileWriteUnknown, m_fileURL);
        }
        ::fchmod(file.get(), 0600);
    }
    FileSystemCalls::writeAll(file.get(), line, m_fileURL);
    m_bytesWritten += static_cast<quint64>(line.size());
    file.close(); // written is written; a failed close changes nothing
}

} // namespace veltor

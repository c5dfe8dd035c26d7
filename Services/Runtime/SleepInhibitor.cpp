#include "Services/Runtime/SleepInhibitor.h"

#include "Platform/ChildProcess.h"
#include "Services/Core/Error.h"
#include "Services/Core/Logging.h"
#include "Services/Process/OwnedProcessGroup.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace veltor {

VELTOR_LOGGING_CATEGORY(lcSleepInhibitor, "SleepInhibitor")

namespace {

class InhibitorUnavailable final : public Error {
public:
    explicit InhibitorUnavailable(QString reason) : m_reason(std::move(reason)) {}
    QString errorDescription() const override { return m_reason; }

private:
    QString m_reason;
};

// logind keeps the inhibition for as long as this descriptor stays open.
class DescriptorHold final : public SleepInhibitor::Hold {
public:
    explicit DescriptorHold(int fd) : m_fd(fd) {}
    ~DescriptorHold() override { ::close(m_fd); }

private:
    int m_fd;
};

// systemd-inhibit holds the inhibition while its command runs; stopping its
// group releases it.
class ChildHold final : public SleepInhibitor::Hold {
public:
    explicit ChildHold(std::shared_ptr<ChildProcess> process) : m_process(std::move(process)) {}
    ~ChildHold() override
    {
        OwnedProcessGroup::terminate(*m_process);
        if (!m_process->waitForExit(std::chrono::seconds(2))) {
            if (const auto identity = ProcessInfo::identity(m_process->pid()))
                ProcessInfo::signalIfSame(*identity, SIGKILL);
            m_process->waitForExit(std::chrono::seconds(2));
        }
    }

private:
    std::shared_ptr<ChildProcess> m_process;
};

constexpr int loginTimeoutMs = 3000;
const QString systemdInhibit = QStringLiteral("/usr/bin/systemd-inhibit");
const QString tailPath = QStringLiteral("/usr/bin/tail");

std::unique_ptr<SleepInhibitor::Hold> inhibitThroughLogind(const QString& why, QString& failure)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        failure = QStringLiteral("no system bus");
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Veltor") << why << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, loginTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        failure = reply.errorMessage().isEmpty() ? QStringLiteral("logind did not answer") : reply.errorMessage();
        return nullptr;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid()) {
        failure = QStringLiteral("logind returned no descriptor");
        return nullptr;
    }
    // The reply's descriptor closes with it; keep a copy of our own.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<DescriptorHold>(fd);
}

std::unique_ptr<SleepInhibitor::Hold> inhibitThroughChild(const QString& why, QString& failure)
{
    if (!QFileInfo(systemdInhibit).isExecutable() || !QFileInfo(tailPath).isExecutable()) {
        failure = QStringLiteral("systemd-inhibit is not installed");
        return nullptr;
    }
    auto process = std::make_shared<ChildProcess>();
    process->setExecutable(systemdInhibit);
    // "tail --pid" ends with this process, so the inhibition never outlives the
    // application, even when it is killed.
    process->setArguments({QStringLiteral("--what=idle:sleep"), QStringLiteral("--who=Veltor"),
                           QStringLiteral("--why=") + why, QStringLiteral("--mode=block"), tailPath,
                           QStringLiteral("--pid=%1").arg(::getpid()), QStringLiteral("-f"),
                           QStringLiteral("/dev/null")});
    try {
        process->launch();
    } catch (...) {
        failure = describeError(std::current_exception());
        return nullptr;
    }
    // systemd-inhibit exits at once when logind refuses; a running one holds.
    if (process->waitForExit(std::chrono::milliseconds(300))) {
        failure = QStringLiteral("systemd-inhibit ended at once (status %1)").arg(process->terminationStatus());
        return nullptr;
    }
    return std::make_unique<ChildHold>(std::move(process));
}

class SystemSleepInhibitor final : public SleepInhibitor {
public:
    std::unique_ptr<Hold> acquire(const QString& why) override
    {
        // Once both ways have failed, they fail for the rest of the session:
        // don't pay for the attempts on every operation.
        if (m_unavailable.load())
            throw InhibitorUnavailable(m_reason);
        QString logindFailure;
        if (auto hold = inhibitThroughLogind(why, logindFailure))
            return hold;
        QString childFailure;
        if (auto hold = inhibitThroughChild(why, childFailure))
            return hold;
        m_reason = QStringLiteral("sleep inhibition unavailable (logind: %1; systemd-inhibit: %2)")
                       .arg(logindFailure, childFailure);
        m_unavailable.store(true);
        qCInfo(lcSleepInhibitor).noquote() << m_reason;
        throw InhibitorUnavailable(m_reason);
    }

private:
    std::atomic<bool> m_unavailable{false};
    QString m_reason;
};

} // namespace

std::shared_ptr<SleepInhibitor> SleepInhibitor::system()
{
    static const auto instance = std::make_shared<SystemSleepInhibitor>();
    return instance;
}

} // namespace veltor

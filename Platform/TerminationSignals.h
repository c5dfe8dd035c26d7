#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace veltor {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `handler` on the thread that
// created this object (through a self-pipe, since almost nothing is safe inside a
// signal handler). One instance per process; the previous dispositions come back
// when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_pipe[2] = {-1, -1};
};

} // namespace veltor

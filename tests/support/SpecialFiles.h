#pragma once

// Special files planted where a store or a chosen file is expected, and a
// watchdog that turns a read blocking on a FIFO into a test failure instead of
// a suite that never ends.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veltor::test {

enum class SpecialKind { fifo, deviceLink, directory, oversized };

struct SpecialFileCase {
    const char* what;
    SpecialKind kind;
};

inline constexpr SpecialFileCase specialFileCases[] = {
    {"FIFO", SpecialKind::fifo},
    {"link to /dev/zero", SpecialKind::deviceLink},
    {"directory", SpecialKind::directory},
    {"oversized file", SpecialKind::oversized},
};

// Puts a special file of `kind` at `path` (nothing may be there yet); an
// oversized file is sparse, `size` bytes long, so it costs no disk space.
// Returns false when it could not be made.
inline bool plantSpecialFile(SpecialKind kind, const QString& path, qint64 size = 0)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case SpecialKind::fifo: return ::mkfifo(native.constData(), 0600) == 0;
    case SpecialKind::deviceLink: return ::symlink("/dev/zero", native.constData()) == 0;
    case SpecialKind::directory: return ::mkdir(native.constData(), 0700) == 0;
    case SpecialKind::oversized: {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool sized = ::ftruncate(fd, off_t(size)) == 0;
        ::close(fd);
        return sized;
    }
    }
    return false;
}

// Removes whatever `plantSpecialFile` put at `path`.
inline void removeSpecialFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0)
        ::rmdir(native.constData());
}

// Runs `work` on a thread of its own and waits generously for it. When it does
// not finish, it is taken to be blocked on one of `fifos`: a writer is opened
// and closed on each, which ends a blocked open() or read(), until the work
// returns; the test then fails. A thread that cannot be freed ends the test
// process with a message, so a regression fails instead of hanging the suite.
// An exception thrown by `work` is rethrown here.
inline void runWithWatchdog(const char* what, const QStringList& fifos, const std::function<void()>& work,
                            std::chrono::seconds deadline = std::chrono::seconds(30))
{
    std::exception_ptr thrown;
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        finished.set_value();
    });
    if (done.wait_for(deadline) != std::future_status::ready) {
        ADD_FAILURE() << what << ": the read blocked on a special file";
        for (int attempt = 0;
             attempt < 600 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++attempt) {
            for (const QString& fifo : fifos) {
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the read stays blocked; ending the test process\n", what);
            std::_Exit(1);
        }
    }
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
}

} // namespace veltor::test

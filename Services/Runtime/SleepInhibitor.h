#pragma once

#include <QString>

#include <memory>

namespace veltor {

// Keeps the computer from idle and system sleep while long work runs.
//
// The system inhibitor asks logind (org.freedesktop.login1.Manager.Inhibit on
// the system bus, "idle:sleep", mode "block") and keeps the returned descriptor
// open while held; without logind it runs "systemd-inhibit" as a child in its
// own process group, tied to this process's lifetime. When neither is available
// acquire() throws and the caller goes on without.
class SleepInhibitor {
public:
    // A held inhibition; destroying it releases it.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    virtual ~SleepInhibitor() = default;

    // Blocks sleep until the returned hold is destroyed. Throws veltor::Error
    // with the reason when no inhibition could be taken. Main thread.
    virtual std::unique_ptr<Hold> acquire(const QString& why) = 0;

    // The platform's inhibitor, shared by the whole process.
    static std::shared_ptr<SleepInhibitor> system();
};

} // namespace veltor

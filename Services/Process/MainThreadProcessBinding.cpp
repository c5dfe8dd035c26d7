#include "Services/Process/MainThreadProcessBinding.h"

#include "Platform/ChildProcess.h"
#include "Services/Process/OwnedProcessGroup.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace veltor {

ProcessRunner::ProcessRef bindProcessOnMainThread(std::function<bool(const std::shared_ptr<ChildProcess>&)> bind)
{
    return [bind = std::move(bind)](const std::shared_ptr<ChildProcess>& process) {
        if (!process)
            return;
        QObject* mainThread = QCoreApplication::instance();
        const bool posted = mainThread
            && QMetaObject::invokeMethod(
                                mainThread,
                                [bind, process] {
                                    if (!bind(process))
                                        OwnedProcessGroup::terminate(*process);
                                },
                                Qt::QueuedConnection);
        if (!posted)
            OwnedProcessGroup::terminate(*process);
    };
}

} // namespace veltor

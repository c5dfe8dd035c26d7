#include "Services/Diagnostics/LogSinks.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace veltor::LogSinks {

LogMessageSink onThreadOf(QObject* receiver, LogMessageSink sink)
{
    QPointer<QObject> guard(receiver);
    return [guard, sink = std::move(sink)](const QString& text, LogLevel level) {
        QObject* target = guard.data();
        if (!target || !sink)
            return;
        QMetaObject::invokeMethod(
            target,
            [guard, sink, text, level] {
                if (guard)
                    sink(text, level);
            },
            Qt::QueuedConnection);
    };
}

} // namespace veltor::LogSinks

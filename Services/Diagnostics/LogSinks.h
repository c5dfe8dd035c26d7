#pragma once

#include "Services/Diagnostics/LogLevel.h"

#include <QString>

#include <functional>

class QObject;

namespace veltor {

// Where engine code sends messages meant for the activity log, without knowing
// the log model: the model installs sinks of these shapes at start-up.
//
// A message sink shows one text at a level in the activity log's console and run
// capture (the log model's log(text, level, ..., persistToFile = false)).
using LogMessageSink = std::function<void(const QString& text, LogLevel level)>;
// A file appender appends one text to the activity log's current file (the log
// model's makeFileAppender()). It may be called from any thread.
using LogFileAppender = std::function<void(const QString& text)>;

namespace LogSinks {

// A message sink that may be called from any thread: each call is queued to
// `receiver`'s thread and runs `sink` there, in call order. Once `receiver` is
// destroyed, messages are dropped. The log model wraps its own log() with it, so
// the engine never touches the model off the GUI thread.
LogMessageSink onThreadOf(QObject* receiver, LogMessageSink sink);

} // namespace LogSinks

} // namespace veltor

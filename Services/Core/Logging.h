#pragma once

#include <QLoggingCategory>

// One logging category per component, named after the system-log subsystem and the
// component: VELTOR_LOGGING_CATEGORY(lcPresets, "PresetManager") logs as
// "app.kestrix.veltor.PresetManager". Declare it in the .cpp that logs; share it
// through VELTOR_DECLARE_LOGGING_CATEGORY in a header only when several files log.
//
// Levels: debug = detail for developers; info = a normal event worth a trace;
// warning = something failed and the program went on; critical = a broken
// invariant that was recovered from.
#define VELTOR_LOGGING_CATEGORY(name, component) Q_LOGGING_CATEGORY(name, "app.kestrix.veltor." component)
#define VELTOR_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)

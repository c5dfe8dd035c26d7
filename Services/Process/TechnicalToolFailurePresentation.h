#pragma once

#include "Services/Process/ProcessRunner.h"

#include <QString>

#include <exception>

namespace veltor {

// The texts analysis steps show when a tool failed or could not be started.
// No state; thread-safe; texts in the interface language.
class TechnicalToolFailurePresentation {
public:
    TechnicalToolFailurePresentation() = delete;

    // "<tool> ist fehlgeschlagen. " and a pointer to the log; the hint to check
    // tool path, inputs and references only when the run printed anything.
    static QString failureMessage(const QString& tool, const ProcessRunner::Result& result);
    // "<tool> konnte nicht gestartet werden. ..." The error is not part of the
    // text (callers log it separately).
    static QString launchFailureMessage(const QString& tool, const std::exception& error);
};

} // namespace veltor

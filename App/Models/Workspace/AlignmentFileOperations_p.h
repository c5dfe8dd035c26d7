#pragma once

#include "Services/Process/TechnicalToolFailurePresentation.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace veltor {

// The launch-failure text for a tool whose run, working folder or publication
// threw `error` (the error itself goes to the log separately).
inline QString alignmentToolLaunchFailure(const QString& tool, std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return TechnicalToolFailurePresentation::launchFailureMessage(tool, thrown);
    } catch (...) {}
    return TechnicalToolFailurePresentation::launchFailureMessage(tool, std::runtime_error("unknown error"));
}

} // namespace veltor

#include "Services/Core/Error.h"

#include "Services/Core/Localization.h"

#include <string>

namespace veltor {

Error::~Error() = default;

const char* Error::what() const noexcept
{
    thread_local std::string buffer;
    try {
        buffer = errorDescription().toStdString();
    } catch (...) {
        buffer = "veltor::Error";
    }
    return buffer.c_str();
}

QString CancellationError::errorDescription() const
{
    return l10n("error.cancelled");
}

QString describeError(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Error*>(&error))
        return ours->errorDescription();
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return l10n("error.unknownException");
    }
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error& ours) {
        return ours.isCancellation();
    } catch (...) {
        return false;
    }
}

} // namespace veltor

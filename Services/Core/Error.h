#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace veltor {

// Base of every error the application throws. Each area derives its own error
// type (VeltorError, PresetError, DownloadError, ...) with one case per failure;
// interface code shows whatever reaches it through errorDescription().
class Error : public std::exception {
public:
    ~Error() override;

    // The message for the user, in the current interface language.
    virtual QString errorDescription() const = 0;
    // A hint on what the user can do, where the error has one.
    virtual std::optional<QString> recoverySuggestion() const { return std::nullopt; }
    // True for the error that a cancelled operation throws: CancellationError,
    // and an area's own "cancelled" case where it has one.
    virtual bool isCancellation() const { return false; }

    // UTF-8 of errorDescription(). The text lives in a per-thread buffer and stays
    // valid until the next what() call on the same thread.
    const char* what() const noexcept override;
};

// The one error that a cancelled operation throws, whatever area it runs in.
class CancellationError final : public Error {
public:
    QString errorDescription() const override;
    bool isCancellation() const override { return true; }
    bool operator==(const CancellationError&) const { return true; }
};

// The message of any exception: errorDescription() for our errors, what() otherwise.
QString describeError(const std::exception& error);
QString describeError(const std::exception_ptr& error);
bool isCancellation(const std::exception_ptr& error);

} // namespace veltor

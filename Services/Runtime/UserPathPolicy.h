#pragma once

#include "Services/Core/Error.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace veltor {

// Paths the user chooses end up as arguments of external tools, so the
// application refuses every such path that contains whitespace, as written or
// once its symbolic links are resolved. Stateless; any thread (reads the file
// system).
namespace UserPathPolicy {

// The refusal: domain "Veltor.UserPathPolicy", code 1, and the localised text
// naming the path as the user chose it.
class RejectionError final : public Error {
public:
    explicit RejectionError(QString chosenPath) : m_chosenPath(std::move(chosenPath)) {}
    static constexpr const char* domain = "Veltor.UserPathPolicy";
    static constexpr int code = 1;
    QString errorDescription() const override;
    const QString& chosenPath() const { return m_chosenPath; }

private:
    QString m_chosenPath;
};

// Whitespace in the platform's sense: Unicode space separators (no-break spaces
// included), line and paragraph separators, tab, line feed, vertical tab, form
// feed, carriage return and next line.
bool containsWhitespace(const QString& text);

// Throws RejectionError when the file location (or its resolved form) contains
// whitespace; a URL that is not a file URL passes.
void validate(const QUrl& url);
void validate(const QString& absolutePath);
// The same test, answering the refusal text instead of throwing.
std::optional<QString> validationMessage(const QUrl& url);

// The path with symbolic links resolved as far as it exists: a folder that does
// not exist yet below a linked folder is judged by where the link leads.
// Never fails; a path of which nothing exists comes back standardised.
QString resolvedPath(const QString& absolutePath);

} // namespace UserPathPolicy
} // namespace veltor

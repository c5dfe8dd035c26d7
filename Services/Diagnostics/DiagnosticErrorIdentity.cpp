#include "Services/Diagnostics/DiagnosticErrorIdentity.h"

#include "Models/VeltorError.h"
#include "Platform/PosixError.h"
#include "Services/Runtime/FileError.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace veltor {
namespace {

QString demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

QString lastComponent(const QString& qualified)
{
    const qsizetype separator = qualified.lastIndexOf(QStringLiteral("::"));
    return separator < 0 ? qualified : qualified.mid(separator + 2);
}

} // namespace

DiagnosticErrorIdentity DiagnosticErrorIdentity::of(const std::exception& error)
{
    const QString qualified = demangled(typeid(error));
    DiagnosticErrorIdentity identity;
    identity.typeName = lastComponent(qualified);
    if (const auto* posix = dynamic_cast<const PosixError*>(&error)) {
        identity.domain = QStringLiteral("POSIX");
        identity.code = posix->code();
    } else if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        identity.domain = QStringLiteral("Veltor.FileError");
        identity.code = static_cast<qint64>(file->code());
    } else if (const auto* veltorError = dynamic_cast<const VeltorError*>(&error)) {
        identity.domain = QStringLiteral("Veltor.VeltorError");
        identity.code = static_cast<qint64>(veltorError->value().index());
    } else if (dynamic_cast<const Error*>(&error)) {
        identity.domain = QStringLiteral("Veltor.") + identity.typeName;
    } else {
        identity.domain = qualified;
    }
    return identity;
}

DiagnosticErrorIdentity DiagnosticErrorIdentity::of(const std::exception_ptr& error)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            return of(caught);
        } catch (...) {}
    }
    return {QStringLiteral("unknown"), QStringLiteral("unknown"), 0};
}

} // namespace veltor

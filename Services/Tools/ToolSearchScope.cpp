#include "Services/Tools/ToolSearchScope.h"

#include <QDir>

namespace veltor {

ToolSearchScope ToolSearchScope::process()
{
    return ToolSearchScope{&VeltorRuntimeContext::current(), QDir::homePath(), QStringLiteral("/usr")};
}

} // namespace veltor

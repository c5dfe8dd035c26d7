#include "Services/SystemInterfaces/Haplogrep3ArchiveValidator.h"

#include "Platform/FileQueries.h"

namespace veltor::Haplogrep3ArchiveValidator {

bool isLink(const QString& path)
{
    return FileQueries::symbolicLinkDestination(path).has_value();
}

} // namespace veltor::Haplogrep3ArchiveValidator

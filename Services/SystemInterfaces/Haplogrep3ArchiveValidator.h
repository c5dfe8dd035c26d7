#pragma once

#include <QString>

namespace veltor {

// Checks of the haplogroup tool's archive and installed runtime. So far only
// the link test that every owned-root check shares.
namespace Haplogrep3ArchiveValidator {

// Whether `path` itself is a symbolic link, dangling or not (its destination
// can be read). A missing path is no link. Never fails.
bool isLink(const QString& path);

} // namespace Haplogrep3ArchiveValidator

} // namespace veltor

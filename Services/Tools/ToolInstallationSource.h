#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

namespace veltor {

// Which manager a found managed tool comes from: the application's managed
// environment (the custom tools folder or "~/.veltor"), or the distribution's
// package manager ("/usr/bin"), the one other manager trusted for managed tools.
enum class ToolInstallationSource {
    managedEnvironment,
    systemPackage,
};

template <> struct EnumCases<ToolInstallationSource> {
    static constexpr std::array values{
        std::pair{ToolInstallationSource::managedEnvironment, std::string_view("managedEnvironment")},
        std::pair{ToolInstallationSource::systemPackage, std::string_view("systemPackage")},
    };
};

// The source as the tools screen names it, in the interface language.
QString description(ToolInstallationSource source);

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"

#include <QString>

namespace veltor {

class DefaultsStore;

// How much of the machine the user lets a tool take: the automatic choice, an
// efficient one (half the processors), a balanced one (three quarters) or all
// of it. Stored as its raw value under "resourceProfile" in the defaults.
enum class ResourceProfile { automatic, efficient, balanced, maximum };

template <> struct EnumCases<ResourceProfile> {
    static constexpr std::array values{
        std::pair{ResourceProfile::automatic, std::string_view("automatic")},
        std::pair{ResourceProfile::efficient, std::string_view("efficient")},
        std::pair{ResourceProfile::balanced, std::string_view("balanced")},
        std::pair{ResourceProfile::maximum, std::string_view("maximum")},
    };
};

namespace ResourceProfileSetting {

// The user-defaults key of the stored profile.
inline const QString key = QStringLiteral("resourceProfile");

// The stored profile; a missing or unknown value means automatic.
ResourceProfile read(const DefaultsStore& defaults);
void write(DefaultsStore& defaults, ResourceProfile profile);

} // namespace ResourceProfileSetting

} // namespace veltor

#pragma once

#include "Services/Core/EnumCoding.h"

namespace veltor {

// The channel application updates come from. Stored by its raw value.
enum class UpdateChannel { stable, beta };

template <> struct EnumCases<UpdateChannel> {
    static constexpr std::array values{
        std::pair{UpdateChannel::stable, std::string_view("stable")},
        std::pair{UpdateChannel::beta, std::string_view("beta")},
    };
};

} // namespace veltor

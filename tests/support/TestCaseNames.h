#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace veltor::test {

// A readable test name from a case's description: words joined in CamelCase,
// everything but letters and digits dropped ("no total: the amount" ->
// "NoTotalTheAmount"), so ctest lists "Cases/Suite.Test/NoTotalTheAmount".
inline std::string caseIdentifier(std::string_view text)
{
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name.empty() ? std::string("Unnamed") : name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P over cases with a `name` field.
struct NamedCase {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseIdentifier(info.param.name);
    }
};

} // namespace veltor::test

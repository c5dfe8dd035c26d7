#pragma once

#include "Services/Core/EnumCoding.h"
#include "Services/Core/Error.h"

namespace veltor {

// Why the preset store refused to change a preset. The messages are fixed German
// texts: the start view shows them as they are.
class PresetError final : public Error {
public:
    enum class Case {
        cannotDeleteBuiltIn, // "Built-in Presets können nicht gelöscht werden."
        cannotModifyBuiltIn, // "Built-in Presets können nicht verändert werden."
    };

    explicit PresetError(Case errorCase) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    bool operator==(const PresetError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

template <> struct EnumCases<PresetError::Case> {
    static constexpr std::array values{
        std::pair{PresetError::Case::cannotDeleteBuiltIn, std::string_view("cannotDeleteBuiltIn")},
        std::pair{PresetError::Case::cannotModifyBuiltIn, std::string_view("cannotModifyBuiltIn")},
    };
};

} // namespace veltor

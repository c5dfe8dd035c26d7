#pragma once

#include <QString>

#include <array>
#include <optional>

namespace veltor {

// The four status-bar groups, in the order the bar shows them.
enum class PipelineStatusGroupID {
    directories,
    input,
    tools,
    references,
};

namespace PipelineStatusGroupIDs {

inline constexpr std::array<PipelineStatusGroupID, 4> all{
    PipelineStatusGroupID::directories,
    PipelineStatusGroupID::input,
    PipelineStatusGroupID::tools,
    PipelineStatusGroupID::references,
};

QString rawValue(PipelineStatusGroupID id);

// The group whose raw value equals the text exactly.
std::optional<PipelineStatusGroupID> fromRawValue(const QString& text);

} // namespace PipelineStatusGroupIDs

} // namespace veltor

#pragma once

namespace veltor {

// Whether a chosen path is usable.
enum class PipelinePathAvailability {
    notSelected, // no path is chosen
    ready,       // it exists (a folder: exists and is a folder)
    missing,     // chosen, but nothing usable is there
};

// A folder nobody chose counts as reachable.
constexpr bool isReachable(PipelinePathAvailability availability)
{
    return availability != PipelinePathAvailability::missing;
}

} // namespace veltor

#pragma once

namespace veltor {

// The verdict of one status-bar group.
enum class PipelineReadiness {
    ready,
    partial,
    missing,
};

} // namespace veltor

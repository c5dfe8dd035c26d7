#pragma once

namespace veltor {

// Whether a calling step may still go on towards publishing its VCF: asked at
// fixed points between a tool run and the move into the output folder. Closed
// is no failure: the step stops quietly, publishes nothing and reports nothing.
namespace VCFPublishGate {

// Open only when the step's task is not cancelled and its operation is not
// cancelling (an operation that no longer exists is not cancelling).
constexpr bool isOpen(bool taskIsCancelled, bool operationIsCancelling)
{
    return !taskIsCancelled && !operationIsCancelling;
}

} // namespace VCFPublishGate
} // namespace veltor

#pragma once

#include <functional>

namespace veltor {

// The callbacks a detection pass hands to every lookup and resolver. Each may
// be called from any thread (the one the lookup runs on); an empty callback
// takes its default.
struct ToolDiscoveryContext {
    // Polled at the start of every lookup (and per entry of a legacy walk);
    // false cancels. Default: always true.
    std::function<bool()> shouldContinue;
    // Called once by a detection pass before its first lookup. Default: nothing.
    std::function<void()> onStart;
    // Called once per folder entry that an owned-install resolver walks.
    // Default: nothing.
    std::function<void()> onLegacyEnumerationEntry;

    bool mayContinue() const { return !shouldContinue || shouldContinue(); }
};

} // namespace veltor

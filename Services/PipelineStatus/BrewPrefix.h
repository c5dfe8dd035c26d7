#pragma once

#include <QString>

namespace veltor {

// The Homebrew prefix the tool search folders derive from: "/opt/homebrew"
// when "/opt/homebrew/bin/brew" exists, else "/usr/local". Computed once on
// first use (thread-safe).
const QString& brewPrefix();

} // namespace veltor

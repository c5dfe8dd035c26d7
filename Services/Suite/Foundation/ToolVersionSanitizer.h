#pragma once

#include <QString>

#include <optional>

namespace veltor {

// Turns what a tool prints when asked for its version (or the text of a conda
// package record) into a short, clean version text, or refuses it. Pure; may be
// called from any thread.
namespace ToolVersionSanitizer {

// The version in `text`: a "git <hash>" line whole, else the first dotted
// version of two to five numbers (with an optional "-" or "+" suffix) of the
// first line that holds one. None for an empty text or one over 512
// characters, a text that reads like an error or usage message, a version or
// line over 32 characters, or no version at all.
std::optional<QString> sanitizedVersion(const QString& text);

} // namespace ToolVersionSanitizer

} // namespace veltor

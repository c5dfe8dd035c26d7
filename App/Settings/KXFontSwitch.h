#pragma once

// Deliberately free of Qt Gui: the engine's preferences (veltor_core) set this
// switch, and the kit's text styles read it.

#include <atomic>

namespace veltor::kx::KXFontSwitch {

// Whether the kit's text styles build the system font of the requested size
// (true) or the kit's own IBM Plex faces (false). Process-wide, false at start;
// read each time a font is built, so a change affects fonts built afterwards.
// Any thread.
inline std::atomic<bool> useSystemFont{false};

} // namespace veltor::kx::KXFontSwitch

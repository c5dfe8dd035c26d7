#pragma once

#include <functional>

namespace veltor {

// Whether the application is the one in front. The engine has no Qt Gui, so the
// application shell installs the query that asks the GUI application; without
// one (headless runs, tests) the application counts as not active.
namespace ApplicationActivity {

// Replaces the query; an empty function removes it. Thread-safe.
void setQuery(std::function<bool()> query);

// Asks the installed query. Call on the main thread: the GUI's state lives there.
bool isActive();

} // namespace ApplicationActivity

} // namespace veltor

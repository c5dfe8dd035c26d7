#pragma once

namespace veltor {

// The application entry: creates the application object, registers the kit's
// fonts, shows the main window and runs the event loop until the last window
// closes or the session asks the process to end (SIGTERM, SIGINT, SIGHUP).
// Returns the process's exit status.
int runVeltorApp(int argc, char** argv);

} // namespace veltor

#pragma once

#include "Services/Process/ProcessRunner.h"

#include <functional>
#include <memory>

namespace veltor {

class ChildProcess;

// The runner reports a started process on its worker thread, while whether the
// process may be kept (and where it is registered) is decided on the
// application's main thread, against the state the run started with.
//
// The returned callback hops there and hands the process to `bind`, which
// registers it and returns true, or refuses it (the run was cancelled, ended
// or taken over meanwhile). A refused process, and one no main thread can take
// (no application object, or it is going down), is stopped with its group at
// once, so no tool outlives the run that no longer owns it. A null process is
// ignored.
ProcessRunner::ProcessRef bindProcessOnMainThread(std::function<bool(const std::shared_ptr<ChildProcess>&)> bind);

} // namespace veltor

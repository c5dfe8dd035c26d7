#pragma once

#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QString>

namespace veltor {

// What a tool lookup is confined by and where it looks: the runtime context
// whose test isolation limits what may be read, the user's home folder that
// holds "~/.veltor" and the other home search folders, and the prefix of the
// distribution's packages ("/usr"), the other manager trusted for managed tools.
//
// Lookups take the process's scope unless told otherwise; tests hand in their
// own to exercise the managed and system-package folders in folders of their
// own without isolation. A plain value, cheap to copy.
struct ToolSearchScope {
    const VeltorRuntimeContext* context = nullptr; // not owned; outlives every lookup made with the scope
    QString homeDirectory;
    QString systemPackagePrefix;

    // The process-wide runtime context, the home folder as the operating system
    // reports it (HOME; never the runtime's isolated home) and "/usr". Read on
    // every call, so a changed HOME is seen by the next lookup.
    static ToolSearchScope process();

    const VeltorRuntimeContext& runtime() const { return *context; }
    bool isIsolated() const { return context->isIsolated(); }
};

} // namespace veltor

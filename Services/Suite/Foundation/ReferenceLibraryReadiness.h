#pragma once

namespace veltor {

// The verdict over the whole reference library.
enum class ReferenceLibraryReadiness { ready, partial, missing, inconsistent };

} // namespace veltor

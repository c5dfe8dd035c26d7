#pragma once

#include "Models/AppSettingTypes.h"
#include "Services/Runtime/RestorableInputRole.h"
#include "Services/Runtime/RestorableInputSet.h"
#include "Services/Runtime/VeltorRuntimeContext.h"

#include <QString>

#include <optional>

namespace veltor {

class DefaultsStore;

// Remembers the last input files (one bookmark per role, see InputBookmark) in
// the defaults under "restorableInputBookmarks.v1" and finds them again at the
// next launch. Honours the preference "inputRestorationPolicy" (forget stores
// nothing) and does nothing at all in an isolated test run. Accepts only regular
// files that are not symbolic links; drops entries whose file is gone, keeps
// those on a removable volume that is merely not mounted, and refreshes stale
// ones.
//
// Stored form: the compact JSON {"schemaVersion": 1, "bookmarks": [role,
// Base64, role, Base64, ...]} as bytes, at most 1,048,576 of them; anything else
// found under the key is removed when read.
//
// Meant for the main thread: the defaults store is thread-safe, but two
// concurrent read-modify-write sequences on the stored value could lose one.
namespace InputRestorationStore {

inline constexpr const char* bookmarksKey = "restorableInputBookmarks.v1";
inline constexpr const char* policyKey = "inputRestorationPolicy";
// Written by an earlier version; only ever removed.
inline constexpr const char* legacySnpSearchFileKey = "snpSearchFile";
inline constexpr qsizetype maximumStoredBytes = 1'048'576;

// The text under "inputRestorationPolicy"; forget when missing or unknown.
InputRestorationPolicy configuredPolicy(const DefaultsStore& defaults);

// Records the file (or, for none, forgets the role) unless the context is an
// isolated test run, where it does nothing.
void record(const std::optional<QString>& path, RestorableInputRole role, DefaultsStore& defaults,
            const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// Stores a bookmark of `path` for the role. Under the policy forget, for none,
// for anything but a regular file that is not a link, or when no bookmark can be
// made, the role's entry is removed instead. When the grown value would exceed
// the size limit, the role's entry is removed and the rest kept.
void storeBookmark(const std::optional<QString>& path, RestorableInputRole role, DefaultsStore& defaults);

// The stored inputs that still resolve to a regular file, by role. Refreshes
// stale bookmarks and drops entries that no longer resolve, unless their file
// lies on an unmounted removable volume. An isolated test run gets an empty set
// and nothing is touched. No error reaches the caller.
RestorableInputSet resolvedInputs(DefaultsStore& defaults,
                                  const VeltorRuntimeContext& context = VeltorRuntimeContext::current());
// Whether resolvedInputs() finds anything (with the same effects on the store).
bool hasRestorableInputs(DefaultsStore& defaults,
                         const VeltorRuntimeContext& context = VeltorRuntimeContext::current());

// Removes "restorableInputBookmarks.v1" and the legacy "snpSearchFile".
void clear(DefaultsStore& defaults);

// Whether `path` lies below the mount point of a removable volume that is not
// mounted now ("/media/<user>/<volume>/...", "/run/media/<user>/<volume>/...",
// "/mnt/<volume>/..."), so that a missing file there may come back. A path that
// is itself such a mount point is never on an unavailable volume.
bool isPathOnUnavailableVolume(const QString& path);

// Whether `path` is absolute and names a regular file that is not a symbolic link.
bool isRegularNonSymlink(const QString& path);

} // namespace InputRestorationStore

} // namespace veltor

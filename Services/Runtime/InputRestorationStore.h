#pragma once

#include <QString>

namespace veltor {

class DefaultsStore;

// The stored last inputs (bookmarks of the files and folders of the previous
// session) that a launch may offer to restore. Stateless, any thread.
namespace InputRestorationStore {

inline const QString bookmarksKey = QStringLiteral("restorableInputBookmarks.v1");
inline const QString snpSearchFileKey = QStringLiteral("snpSearchFile");

// Forgets the stored last inputs: removes both keys. Removing a missing key is
// harmless.
void clear(DefaultsStore& defaults);

} // namespace InputRestorationStore

} // namespace veltor

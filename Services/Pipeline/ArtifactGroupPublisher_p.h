#pragma once

#include <QByteArray>

namespace veltor::ArtifactGroupPublisher::detail {

// Brings a group publication that was killed mid-way back to its previous
// state, or completes its clean-up when every file had gone in, from the
// content of its ".<UUID>.group-publication" record. The caller holds the
// record's lock and removes the record afterwards. Ignores every error.
void settleInterrupted(const QByteArray& record);

} // namespace veltor::ArtifactGroupPublisher::detail

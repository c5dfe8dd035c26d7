#pragma once

#include <QString>

namespace veltor {

// Crash recovery of reference data and index pairs. So far only the question
// whether a pair publication is unfinished.
namespace ReferencePairRecovery {

// The journal an unfinished pair publication leaves beside the data file:
// the file's path with ".veltor-publish-v1.json" appended.
QString journalPath(const QString& dataFile);

// True while that journal exists (its attributes can be read): the data file
// must not be trusted until recovery has run. Never throws.
bool hasPendingTransaction(const QString& dataFile);

} // namespace ReferencePairRecovery

} // namespace veltor

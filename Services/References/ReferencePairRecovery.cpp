#include "Services/References/ReferencePairRecovery.h"

#include "Platform/FileQueries.h"

namespace veltor::ReferencePairRecovery {

QString journalPath(const QString& dataFile)
{
    return dataFile + QStringLiteral(".veltor-publish-v1.json");
}

bool hasPendingTransaction(const QString& dataFile)
{
    return FileQueries::entryInfo(journalPath(dataFile)).has_value();
}

} // namespace veltor::ReferencePairRecovery

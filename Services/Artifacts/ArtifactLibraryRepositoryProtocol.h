#pragma once

#include "Services/Artifacts/ArtifactIndexPage.h"
#include "Services/Artifacts/ArtifactIndexQuery.h"
#include "Services/Artifacts/ArtifactLibraryScanResult.h"
#include "Services/Core/CancellationToken.h"

#include <QString>
#include <QUuid>

namespace veltor {

// The artifact library as its interface holds it. Every operation blocks on
// the file system: call it off the GUI thread (runInBackground).
class ArtifactLibraryRepositoryProtocol {
public:
    virtual ~ArtifactLibraryRepositoryProtocol() = default;
    virtual ArtifactIndexPage search(const ArtifactIndexQuery& query) = 0;
    virtual void replace(const ArtifactLibraryScanResult& result) = 0;
    virtual void exportRun(const QUuid& recordID, const QString& destination,
                           const CancellationToken& token = CancellationToken::none()) = 0;
};

} // namespace veltor

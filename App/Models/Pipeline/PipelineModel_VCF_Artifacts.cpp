// The calling steps' shared artifact services: the bundle publication behind
// the publish gate, the end-of-file test and the suffix-to-kind table.

#include "App/Models/OperationModel.h"
#include "App/Models/PipelineModel.h"
#include "Services/VariantCalling/VCFArtifactBundlePublisher.h"
#include "Services/VariantCalling/VCFPublishGate.h"

#include <atomic>

namespace veltor {

std::optional<ArtifactReuse::Kind> PipelineModel::artifactKind(const QString& suffix)
{
    return VCFArtifactBundlePublisher::artifactKind(suffix);
}

bool PipelineModel::hasBGZFEOF(const QString& path)
{
    return VCFArtifactBundlePublisher::hasBGZFEOF(path);
}

void PipelineModel::publishArtifactBundle(const QList<std::pair<QString, QString>>& staged,
                                          const CancellationToken& token, std::function<void(Outcome<bool>)> done)
{
    if (!vcfPublishGateIsOpen(token)) {
        QMetaObject::invokeMethod(
            m_callingCommands.receiver(), [done = std::move(done)] { done(Outcome<bool>::success(false)); },
            Qt::QueuedConnection);
        return;
    }
    QList<VCFArtifactBundlePublisher::StagedArtifact> bundle;
    for (const auto& [temporary, destination] : staged)
        bundle.append({temporary, destination});
    // The worker cannot read the operation; a cancel seen here stays seen.
    auto operationCancelled = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection watch;
    if (OperationModel* operation = m_operation.data()) {
        QPointer<OperationModel> watched(operation);
        watch = connect(operation, &OperationModel::isCancellingChanged, m_callingCommands.receiver(),
                        [watched, operationCancelled] {
                            if (watched && watched->isCancelling())
                                *operationCancelled = true;
                        });
    }
    auto watchHolder = std::make_shared<QMetaObject::Connection>(watch);
    m_callingCommands.start(
        token,
        [bundle, operationCancelled](const CancellationToken& runToken) {
            if (!VCFPublishGate::isOpen(runToken.isCancelled(), operationCancelled->load()))
                return false;
            VCFArtifactBundlePublisher::publish(bundle, runToken);
            return true;
        },
        [watchHolder, done = std::move(done)](Outcome<bool> outcome) {
            QObject::disconnect(*watchHolder);
            done(std::move(outcome));
        });
}

} // namespace veltor

#include "Services/PipelineStatus/PipelineReferenceResourceID.h"
#include "Services/PipelineStatus/PipelineReferenceResourceRequest.h"
#include "Services/PipelineStatus/PipelineReferenceResourcesSnapshot.h"
#include "Services/PipelineStatus/PipelineStatusInput.h"
#include "Services/PipelineStatus/PipelineStatusSnapshot.h"
#include "Services/PipelineStatus/RefFileNames.h"

#include "Platform/FileQueries.h"
#include "Services/Suite/Foundation/ReferenceRegistry.h"

#include <QDir>
#include <QFileInfo>

namespace veltor {

QString verifyBamID2BuildName(VerifyBamID2ReferenceBuild build)
{
    return build == VerifyBamID2ReferenceBuild::b37 ? QStringLiteral("b37") : QStringLiteral("b38");
}

namespace PipelineReferenceResourceID {

QString verifyBamID2(VerifyBamID2ReferenceBuild build)
{
    return QStringLiteral("verifybamid2:") + verifyBamID2BuildName(build);
}

std::optional<VerifyBamID2ReferenceBuild> verifyBamID2Build(const QString& id)
{
    for (VerifyBamID2ReferenceBuild build : {VerifyBamID2ReferenceBuild::b37, VerifyBamID2ReferenceBuild::b38})
        if (id == verifyBamID2(build))
            return build;
    return std::nullopt;
}

} // namespace PipelineReferenceResourceID

const PipelineStatusInput& PipelineStatusInput::empty()
{
    static const PipelineStatusInput value;
    return value;
}

const PipelineReferenceResourcesSnapshot& PipelineReferenceResourcesSnapshot::empty()
{
    static const PipelineReferenceResourcesSnapshot value;
    return value;
}

const PipelineStatusSnapshot& PipelineStatusSnapshot::empty()
{
    static const PipelineStatusSnapshot value;
    return value;
}

PipelineReferenceAssetSnapshot PipelineReferenceResourcesSnapshot::dashboardSnapshot() const
{
    PipelineReferenceAssetSnapshot counts;
    for (const PipelineReferenceResourceStatus& status : statuses) {
        if (status.id.startsWith(QStringLiteral("veltor-plus:")))
            continue;
        ++counts.total;
        counts.ready += status.availability == PipelinePathAvailability::ready ? 1 : 0;
    }
    counts.missing = counts.total - counts.ready;
    counts.readiness = counts.ready == counts.total ? ReferenceLibraryReadiness::ready
        : counts.ready > 0                          ? ReferenceLibraryReadiness::partial
                                                    : ReferenceLibraryReadiness::missing;
    return counts;
}

namespace {

// The registry's locations of a variant database under `root`, never an index.
QStringList variantDatabaseLocations(const QString& descriptorID, const QString& root)
{
    const std::optional<ReferenceDescriptor> descriptor = ReferenceRegistry::shared().reference(descriptorID);
    if (!descriptor)
        return {};
    QStringList locations;
    for (const QString& location : ReferenceRegistry::candidateURLs(*descriptor, root))
        if (!location.endsWith(QStringLiteral(".tbi")))
            locations << location;
    return locations;
}

} // namespace

PipelineReferenceResourceRequest PipelineReferenceResourceRequest::verifyBamID2(VerifyBamID2ReferenceBuild build,
                                                                                const QString& library)
{
    return PipelineReferenceResourceRequest(
        PipelineReferenceResourceID::verifyBamID2(build),
        {library + QStringLiteral("/VerifyBamID2/") + verifyBamID2BuildName(build)}, {}, ExpectedKind::directory);
}

std::optional<QString> PipelineReferenceResourceRequest::variantDatabaseDescriptorID() const
{
    if (m_id == u"relative:GCF_000001405.40.gz")
        return QStringLiteral("dbsnp");
    if (m_id == u"relative:clinvar.vcf.gz")
        return QStringLiteral("clinvar");
    return std::nullopt;
}

QStringList PipelineReferenceResourceRequest::statusCandidateURLs() const
{
    const std::optional<QString> descriptorID = variantDatabaseDescriptorID();
    if (!descriptorID || m_candidateURLs.isEmpty() || !ReferenceRegistry::shared().reference(*descriptorID))
        return m_candidateURLs;
    return variantDatabaseLocations(*descriptorID, QFileInfo(m_candidateURLs.first()).path());
}

bool PipelineReferenceResourceRequest::statusRequirementsReady(
    const QString& candidate, const QMap<QString, VariantReadinessCard>& variantReadiness) const
{
    const std::optional<QString> descriptorID = variantDatabaseDescriptorID();
    if (!descriptorID) {
        if (PipelineReferenceResourceID::verifyBamID2Build(m_id))
            return verifyBamID2PanelIsReady(candidate);
        const auto& check = contentCheck();
        return check && check(*this, candidate);
    }
    const auto card = variantReadiness.constFind(*descriptorID);
    if (card != variantReadiness.constEnd())
        return card->isReady() && card->pair.vcfURL == candidate;
    return RefFileNames::isValidatedVariantDatabase(candidate);
}

bool PipelineReferenceResourceRequest::verifyBamID2PanelIsReady(const QString& candidate) const
{
    const std::optional<VerifyBamID2ReferenceBuild> build = PipelineReferenceResourceID::verifyBamID2Build(m_id);
    if (!build)
        return false;
    const QString root = QFileInfo(QFileInfo(candidate).path()).path();
    const QString expected = root + QStringLiteral("/VerifyBamID2/") + verifyBamID2BuildName(*build);
    if (QDir::cleanPath(expected) != QDir::cleanPath(candidate))
        return false;
    const auto& check = panelCheck();
    return check && check(*build, root);
}

std::function<bool(const PipelineReferenceResourceRequest&, const QString&)>&
PipelineReferenceResourceRequest::contentCheck()
{
    static std::function<bool(const PipelineReferenceResourceRequest&, const QString&)> check;
    return check;
}

std::function<bool(VerifyBamID2ReferenceBuild, const QString&)>& PipelineReferenceResourceRequest::panelCheck()
{
    static std::function<bool(VerifyBamID2ReferenceBuild, const QString&)> check;
    return check;
}

std::optional<QString> existingVariantDatabaseURL(const QString& statusAssetID, const QString& root,
                                                  const QMap<QString, VariantReadinessCard>& variantReadiness)
{
    QString key;
    if (statusAssetID == u"dbsnp-common")
        key = QStringLiteral("dbsnp");
    else if (statusAssetID == u"clinvar")
        key = QStringLiteral("clinvar");
    else
        return std::nullopt;
    const auto card = variantReadiness.constFind(key);
    for (const QString& location : variantDatabaseLocations(key, root)) {
        const std::optional<FileQueries::ItemInfo> info = FileQueries::itemInfo(location);
        if (!info || info->directory)
            continue;
        if (card == variantReadiness.constEnd() || (card->isReady() && card->pair.vcfURL == location))
            return location;
    }
    return std::nullopt;
}

} // namespace veltor

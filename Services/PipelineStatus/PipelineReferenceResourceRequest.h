#pragma once

#include "Services/PipelineStatus/PipelineReferenceResourceID.h"
#include "Services/PipelineStatus/VariantReadinessCard.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltor {

// One reference resource a pipeline step may need: where it may lie, what
// else must exist with it and what kind of item it is.
class PipelineReferenceResourceRequest {
public:
    enum class ExpectedKind { file, directory, any };

    PipelineReferenceResourceRequest(QString id, QStringList candidateURLs, QStringList requiredURLs = {},
                                     ExpectedKind expectedKind = ExpectedKind::file)
        : requiredURLs(std::move(requiredURLs)), expectedKind(expectedKind), m_id(std::move(id)),
          m_candidateURLs(std::move(candidateURLs))
    {
    }

    // The contamination panel of `build`: the folder "<library>/VerifyBamID2/<build>".
    static PipelineReferenceResourceRequest verifyBamID2(VerifyBamID2ReferenceBuild build, const QString& library);

    const QString& id() const { return m_id; }
    const QStringList& candidateURLs() const { return m_candidateURLs; }

    // The locations the status snapshot searches, in order. For dbSNP and
    // ClinVar all registry locations under the first candidate's folder,
    // never an index (".tbi"); else the candidates unchanged.
    QStringList statusCandidateURLs() const;

    // Whether an existing candidate of the expected kind satisfies the request.
    // A variant database with a card is ready exactly when the card is ready
    // and for this very file; without a card the synchronous check decides
    // (it may hash the file: call it off the GUI thread). Other resources go
    // to the content check (contentCheck below).
    bool statusRequirementsReady(const QString& candidate,
                                 const QMap<QString, VariantReadinessCard>& variantReadiness) const;

    // Whether `candidate` is this request's contamination panel folder,
    // "<root>/VerifyBamID2/<build>", and the panel is ready (panelCheck below).
    bool verifyBamID2PanelIsReady(const QString& candidate) const;

    // The content validation of the reference library and the panel's quick
    // status are not built yet: until they are, these answer (none installed:
    // not ready, so nothing unchecked is reported usable).
    static std::function<bool(const PipelineReferenceResourceRequest&, const QString& candidate)>& contentCheck();
    static std::function<bool(VerifyBamID2ReferenceBuild, const QString& root)>& panelCheck();

    bool operator==(const PipelineReferenceResourceRequest&) const = default;

    QStringList requiredURLs;
    ExpectedKind expectedKind;

private:
    std::optional<QString> variantDatabaseDescriptorID() const;

    QString m_id;
    QStringList m_candidateURLs;
};

// The file of the variant database of status asset `statusAssetID`
// ("dbsnp-common", "clinvar") under `root` to use: the first registry location
// (never an index) where a non-folder exists and either no card is held for
// the database or its card is ready and for that very file.
std::optional<QString> existingVariantDatabaseURL(const QString& statusAssetID, const QString& root,
                                                  const QMap<QString, VariantReadinessCard>& variantReadiness);

} // namespace veltor

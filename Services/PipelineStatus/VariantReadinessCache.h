#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/PipelineStatus/VariantReadinessCard.h"
#include "Services/PipelineStatus/VariantReadinessValidationResult.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace veltor {

// Readiness of the library's variant databases ("dbsnp", "clinvar"), proven
// at most once per file identity. One card per key; the expensive validation
// runs as one background task per pair, later callers for the same files wait
// for it instead of starting another, a result overtaken by a newer start or
// by a publication is dropped, and a success is recorded as readiness
// evidence so that later runs accept the pair without reading it again.
//
// Confined to the thread it lives on (the GUI thread): every member is called
// there and every callback runs there. Only the validator runs elsewhere, on
// the global thread pool, and touches no field of the cache.
class VariantReadinessCache : public QObject {
    Q_OBJECT

public:
    // The proof of one pair; runs on a worker thread, polls `token` and
    // answers inconsistent when cancelled. Never throws (an exception counts
    // as inconsistent).
    using Validator = std::function<VariantReadinessValidationResult(
        const VariantReadinessPair&, const VariantReadinessIdentity&, const CancellationToken&)>;
    // Finishes an interrupted publication of the pair (its journal lies beside
    // the VCF); true when the pair is whole again.
    using PublicationRecovery = std::function<bool(const VariantReadinessPair&)>;
    using Completion = std::function<void(const VariantReadinessCard&)>;

    // Without a validator the cache uses validateDefault.
    explicit VariantReadinessCache(Validator validator = {}, std::function<void()> beforeEvidenceWrite = {},
                                   QObject* parent = nullptr);
    // Cancels every running validation and waits for it.
    ~VariantReadinessCache() override;

    // The pair's card now, without validating: the stored one while the
    // pair's identity is unchanged, else ready when stored evidence matches,
    // else missing, pending or inconsistent from the identity. Reads
    // attributes, the checksum sidecar and the evidence; never hashes.
    VariantReadinessCard card(const VariantReadinessPair& pair);
    // The card stored under `key`; touches no file.
    std::optional<VariantReadinessCard> cachedCard(const QString& key) const;

    // The pair's card after any validation it needs, handed to `done` (later,
    // from the event loop, when a validation is started or joined; else at
    // once). Cancelling `caller` cancels the validation it waits for, which
    // is shared with every other caller waiting for it.
    void refresh(const VariantReadinessPair& pair, const CancellationToken& caller, Completion done);

    // The pair was just downloaded, verified and moved into place: ready
    // without hashing (inconsistent when it changed meanwhile or the evidence
    // cannot be bound to it). A running validation of the key is cancelled
    // and its callers receive this card.
    void markValidatedAfterPublish(const VariantReadinessPair& pair);

    // Told with the pair and the error's description when writing the
    // evidence of a proven pair failed; once per identity and key.
    std::function<void(const VariantReadinessPair&, const QString& error)> onEvidenceWriteFailure;
    // The recovery of an interrupted publication. Without one, a pair whose
    // publication is pending is inconsistent: it is never used half-replaced.
    PublicationRecovery publicationRecovery;

    qint64 nextGeneration() const { return m_nextGeneration; }

    // Payload checks of both files and the VCF's digest against the sidecar's
    // (VariantPairValidation); the digest comes from the process-wide cache.
    static VariantReadinessValidationResult validateDefault(const VariantReadinessPair& pair,
                                                            const VariantReadinessIdentity& identity,
                                                            const CancellationToken& token);

    // True when the publication journal "<vcf>.veltor-publish-v1.json" exists.
    static bool hasPendingPublication(const QString& vcf);

private:
    struct Waiter {
        VariantReadinessPair pair;
        CancellationToken caller;
        std::shared_ptr<CancellationToken::Registration> link;
        Completion done;
        bool started = false; // the caller that started the validation
    };
    struct InFlight {
        qint64 generation = 0;
        VariantReadinessIdentity identity;
        CancellationToken token;
    };
    struct Validation {
        QString key;
        VariantReadinessIdentity identity;
        CancellationToken token;
        QFuture<void> future;
        std::vector<Waiter> waiters;
    };

    static VariantReadinessState initialState(const VariantReadinessIdentity& identity);
    VariantReadinessCard store(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
                               VariantReadinessState state);
    VariantReadinessCard apply(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity,
                               qint64 generation, VariantReadinessValidationResult result);
    bool persistEvidence(const VariantReadinessPair& pair, const VariantReadinessIdentity& identity);
    void join(qint64 generation, const VariantReadinessPair& pair, const CancellationToken& caller, Completion done,
              bool started);
    void finished(qint64 generation, VariantReadinessValidationResult result);

    Validator m_validator;
    std::function<void()> m_beforeEvidenceWrite;
    QHash<QString, VariantReadinessCard> m_cards;
    QHash<QString, InFlight> m_inFlight;
    qint64 m_nextGeneration = 0;
    QHash<QString, VariantReadinessIdentity> m_failedEvidence;
    std::map<qint64, Validation> m_validations; // by generation, until their result is handed out
};

} // namespace veltor

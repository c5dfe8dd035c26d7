#include "Services/PipelineStatus/VariantReadinessCache.h"

#include "Platform/FileQueries.h"
#include "Services/Core/Async.h"
#include "Services/PipelineStatus/VariantPairValidation.h"
#include "Services/Suite/Foundation/ReferenceReadinessEvidence.h"

#include <algorithm>

namespace veltor {

VariantReadinessCache::VariantReadinessCache(Validator validator, std::function<void()> beforeEvidenceWrite,
                                             QObject* parent)
    : QObject(parent)
    , m_validator(validator ? std::move(validator) : Validator(&VariantReadinessCache::validateDefault))
    , m_beforeEvidenceWrite(std::move(beforeEvidenceWrite))
{
}

VariantReadinessCache::~VariantReadinessCache()
{
    for (auto& [generation, validation] : m_validations)
        validation.token.cancel();
    for (auto& [generation, validation] : m_validations)
        validation.future.waitForFinished();
}

bool VariantReadinessCache::hasPendingPublication(const QString& vcf)
{
    return FileQueries::entryInfo(vcf + QStringLiteral(".veltor-publish-v1.json")).has_value();
}

VariantReadinessValidationResult VariantReadinessCache::validateDefault(const VariantReadinessPair& pair,
                                                                        const VariantReadinessIdentity& identity,
                                                                        const CancellationToken& token)
{
    return VariantPairValidation::validate(pair, identity, token) ? VariantReadinessValidationResult::ready
                                                                  : VariantReadinessValidationResult::inconsistent;
}

VariantReadinessState VariantReadinessCache::initialState(const VariantReadinessIdentity& identity)
{
    if (!identity.hasBothFiles())
        return VariantReadinessState::missing;
    return identity.hasCompletePair() ? VariantReadinessState::pending : VariantReadinessState::inconsistent;
}

VariantReadinessCard VariantReadinessCache::store(const VariantReadinessPair& pair,
                                                  const VariantReadinessIdentity& identity,
                                                  VariantReadinessState state)
{
    VariantReadinessCard card{pair, identity, state};
    m_cards.insert(pair.key, card);
    return card;
}

VariantReadinessCard VariantReadinessCache::card(const VariantReadinessPair& pair)
{
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair);
    const auto stored = m_cards.constFind(pair.key);
    if (stored != m_cards.constEnd() && stored->identity == identity)
        return *stored;
    const VariantReadinessState state = ReferenceReadinessEvidence::hasValidVariantEvidence(pair, identity)
        ? VariantReadinessState::ready
        : initialState(identity);
    return store(pair, identity, state);
}

std::optional<VariantReadinessCard> VariantReadinessCache::cachedCard(const QString& key) const
{
    const auto stored = m_cards.constFind(key);
    if (stored == m_cards.constEnd())
        return std::nullopt;
    return *stored;
}

void VariantReadinessCache::refresh(const VariantReadinessPair& pair, const CancellationToken& caller,
                                    Completion done)
{
    if (hasPendingPublication(pair.vcfURL)) {
        bool recovered = false;
        try {
            recovered = publicationRecovery && publicationRecovery(pair);
        } catch (...) {
            recovered = false;
        }
        if (!recovered) {
            done(store(pair, VariantReadinessIdentity::capture(pair), VariantReadinessState::inconsistent));
            return;
        }
    }
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair);
    if (!identity.hasCompletePair()) {
        done(store(pair, identity, initialState(identity)));
        return;
    }
    if (ReferenceReadinessEvidence::hasValidVariantEvidence(pair, identity)) {
        done(store(pair, identity, VariantReadinessState::ready));
        return;
    }
    const auto stored = m_cards.constFind(pair.key);
    if (stored != m_cards.constEnd() && stored->isReady() && stored->identity == identity) {
        const VariantReadinessCard card = *stored;
        if (m_failedEvidence.contains(pair.key))
            persistEvidence(pair, identity);
        done(card);
        return;
    }
    const auto running = m_inFlight.constFind(pair.key);
    if (running != m_inFlight.constEnd() && running->identity == identity) {
        join(running->generation, pair, caller, std::move(done), false);
        return;
    }
    if (running != m_inFlight.constEnd())
        running->token.cancel();

    const qint64 generation = ++m_nextGeneration;
    CancellationToken token;
    Validation& validation = m_validations[generation];
    validation.key = pair.key;
    validation.identity = identity;
    validation.token = token;
    validation.future = runInBackground(
        this, token,
        [validator = m_validator, pair, identity](const CancellationToken& token) {
            try {
                if (token.isCancelled())
                    return VariantReadinessValidationResult::inconsistent;
                const VariantReadinessValidationResult result = validator(pair, identity, token);
                return token.isCancelled() ? VariantReadinessValidationResult::inconsistent : result;
            } catch (...) {
                return VariantReadinessValidationResult::inconsistent;
            }
        },
        [this, generation](Outcome<VariantReadinessValidationResult> outcome) {
            finished(generation, outcome.ok() ? outcome.value() : VariantReadinessValidationResult::inconsistent);
        });
    m_inFlight.insert(pair.key, InFlight{generation, identity, token});
    store(pair, identity, VariantReadinessState::pending);
    join(generation, pair, caller, std::move(done), true);
}

void VariantReadinessCache::join(qint64 generation, const VariantReadinessPair& pair,
                                 const CancellationToken& caller, Completion done, bool started)
{
    Validation& validation = m_validations.at(generation);
    // Any waiter giving up stops the one shared validation.
    auto link = std::make_shared<CancellationToken::Registration>(
        caller.onCancel([token = validation.token] { token.cancel(); }));
    validation.waiters.push_back(Waiter{pair, caller, std::move(link), std::move(done), started});
}

void VariantReadinessCache::finished(qint64 generation, VariantReadinessValidationResult result)
{
    const auto found = m_validations.find(generation);
    if (found == m_validations.end())
        return;
    Validation validation = std::move(found->second);
    m_validations.erase(found);
    // The caller that started the validation writes the evidence, before
    // those that merely waited for it receive their cards.
    std::stable_partition(validation.waiters.begin(), validation.waiters.end(),
                          [](const Waiter& waiter) { return waiter.started; });
    for (Waiter& waiter : validation.waiters) {
        waiter.link.reset();
        VariantReadinessValidationResult own = result;
        if (waiter.started && own == VariantReadinessValidationResult::ready) {
            if (m_beforeEvidenceWrite)
                m_beforeEvidenceWrite();
            if (!persistEvidence(waiter.pair, validation.identity))
                own = VariantReadinessValidationResult::inconsistent;
        }
        if (waiter.caller.isCancelled())
            own = VariantReadinessValidationResult::inconsistent;
        const VariantReadinessCard card = apply(waiter.pair, validation.identity, generation, own);
        if (waiter.done)
            waiter.done(card);
    }
}

VariantReadinessCard VariantReadinessCache::apply(const VariantReadinessPair& pair,
                                                  const VariantReadinessIdentity& identity, qint64 generation,
                                                  VariantReadinessValidationResult result)
{
    const auto running = m_inFlight.constFind(pair.key);
    if (running == m_inFlight.constEnd() || running->generation != generation)
        return card(pair); // overtaken: the newer state stands
    m_inFlight.erase(running);
    const VariantReadinessIdentity fresh = VariantReadinessIdentity::capture(pair);
    const bool ready = fresh == identity && result == VariantReadinessValidationResult::ready;
    return store(pair, fresh, ready ? VariantReadinessState::ready : VariantReadinessState::inconsistent);
}

bool VariantReadinessCache::persistEvidence(const VariantReadinessPair& pair,
                                            const VariantReadinessIdentity& identity)
{
    std::optional<QString> failure;
    const bool unchanged = ReferenceReadinessEvidence::persistValidatedVariantEvidence(
        pair, identity, [&](const QString& error) { failure = error; });
    if (!unchanged)
        return false;
    if (!failure) {
        m_failedEvidence.remove(pair.key);
        return true;
    }
    const auto known = m_failedEvidence.constFind(pair.key);
    if (known != m_failedEvidence.constEnd() && *known == identity)
        return true;
    m_failedEvidence.insert(pair.key, identity);
    if (onEvidenceWriteFailure)
        onEvidenceWriteFailure(pair, *failure);
    return true;
}

void VariantReadinessCache::markValidatedAfterPublish(const VariantReadinessPair& pair)
{
    const VariantReadinessIdentity identity = VariantReadinessIdentity::capture(pair);
    if (!identity.hasCompletePair()) {
        store(pair, identity, initialState(identity));
        return;
    }
    const auto running = m_inFlight.constFind(pair.key);
    if (running != m_inFlight.constEnd()) {
        running->token.cancel();
        m_inFlight.erase(running);
    }
    store(pair, identity,
          persistEvidence(pair, identity) ? VariantReadinessState::ready : VariantReadinessState::inconsistent);
}

} // namespace veltor

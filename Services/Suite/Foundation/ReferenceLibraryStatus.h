#pragma once

#include "Services/Suite/Foundation/ReferenceLibraryReadiness.h"

#include <QList>
#include <QString>

namespace veltor {

// How a library status was evaluated: existence and kind of each asset only,
// or contents validated as well.
enum class ReferenceStatusEvaluationMode { availability, validated };

// The state of one expected asset of the reference library.
enum class ReferenceAssetState { ready, missing, inconsistent };

struct ReferenceAssetStatus {
    QString id;
    ReferenceAssetState state = ReferenceAssetState::missing;
    bool operator==(const ReferenceAssetStatus&) const = default;
};

// The evaluated state of the reference library. The evaluator that fills it
// is not built yet; the pipeline status reads only the counts and the verdict.
struct ReferenceLibraryStatus {
    QString root;
    ReferenceLibraryReadiness readiness = ReferenceLibraryReadiness::missing;
    QList<ReferenceAssetStatus> assets;
    ReferenceStatusEvaluationMode evaluationMode = ReferenceStatusEvaluationMode::availability;

    bool operator==(const ReferenceLibraryStatus&) const = default;

    QList<ReferenceAssetStatus> readyAssets() const { return withState(ReferenceAssetState::ready); }
    QList<ReferenceAssetStatus> missingAssets() const { return withState(ReferenceAssetState::missing); }
    QList<ReferenceAssetStatus> inconsistentAssets() const { return withState(ReferenceAssetState::inconsistent); }

private:
    QList<ReferenceAssetStatus> withState(ReferenceAssetState state) const
    {
        QList<ReferenceAssetStatus> found;
        for (const ReferenceAssetStatus& asset : assets)
            if (asset.state == state)
                found << asset;
        return found;
    }
};

} // namespace veltor

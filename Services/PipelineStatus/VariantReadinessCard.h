#pragma once

#include "Services/PipelineStatus/VariantReadinessIdentity.h"
#include "Services/PipelineStatus/VariantReadinessPair.h"
#include "Services/PipelineStatus/VariantReadinessState.h"

namespace veltor {

// The readiness of one variant database pair and the identity it refers to.
struct VariantReadinessCard {
    VariantReadinessPair pair;
    VariantReadinessIdentity identity;
    VariantReadinessState status = VariantReadinessState::missing;

    bool isReady() const { return status == VariantReadinessState::ready; }
    bool operator==(const VariantReadinessCard&) const = default;
};

} // namespace veltor

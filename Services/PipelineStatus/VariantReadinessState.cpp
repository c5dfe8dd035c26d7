#include "Services/PipelineStatus/VariantReadinessState.h"

namespace veltor {

QString variantReadinessStateText(VariantReadinessState state)
{
    switch (state) {
    case VariantReadinessState::missing:
        return QStringLiteral("missing");
    case VariantReadinessState::pending:
        return QStringLiteral("pending");
    case VariantReadinessState::inconsistent:
        return QStringLiteral("inconsistent");
    case VariantReadinessState::ready:
        return QStringLiteral("ready");
    }
    return {};
}

std::optional<VariantReadinessState> variantReadinessStateFromText(const QString& text)
{
    for (VariantReadinessState state : {VariantReadinessState::missing, VariantReadinessState::pending,
                                        VariantReadinessState::inconsistent, VariantReadinessState::ready})
        if (variantReadinessStateText(state) == text)
            return state;
    return std::nullopt;
}

} // namespace veltor

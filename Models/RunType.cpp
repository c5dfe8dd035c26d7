#include "Models/RunType.h"

#include "Services/Core/Localization.h"

namespace veltor {

QString icon(RunType type)
{
    switch (type) {
    case RunType::alignment: return QStringLiteral("arrow.triangle.2.circlepath");
    case RunType::dataExport: return QStringLiteral("doc.badge.arrow.up");
    case RunType::microarray: return QStringLiteral("square.grid.3x3");
    case RunType::clinicalPipeline: return QStringLiteral("cross.case");
    case RunType::haplogroup: return QStringLiteral("tree");
    case RunType::lpa: return QStringLiteral("waveform.path.ecg");
    case RunType::hlaTyping: return QStringLiteral("staroflife");
    case RunType::reportGeneration: return QStringLiteral("doc.richtext");
    case RunType::other: return QStringLiteral("circle");
    }
    return {};
}

QString localizedName(RunType type)
{
    switch (type) {
    case RunType::alignment: return l10n("run.type.alignment");
    case RunType::dataExport: return l10n("run.type.dataExport");
    case RunType::microarray: return l10n("run.type.microarray");
    case RunType::clinicalPipeline: return l10n("run.type.clinicalPipeline");
    case RunType::haplogroup: return l10n("run.type.haplogroup");
    case RunType::lpa: return l10n("run.type.lpa");
    case RunType::hlaTyping: return l10n("run.type.hlaTyping");
    case RunType::reportGeneration: return l10n("run.type.reportGeneration");
    case RunType::other: return l10n("run.type.other");
    }
    return {};
}

} // namespace veltor

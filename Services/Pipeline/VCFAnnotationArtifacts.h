#pragma once

#include <QString>

namespace veltor {

// The outputs of the rsID annotation of one VCF, beside the input.
struct VCFAnnotationArtifacts {
    QString annotatedVCF{};
    QString variantsTSV{};
    QString dbsnpTempVCF{}; // a temporary VCF of the annotation step

    bool operator==(const VCFAnnotationArtifacts&) const = default;
};

} // namespace veltor

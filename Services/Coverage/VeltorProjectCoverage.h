#pragma once

#include "Services/Analysis/PGx/SNPFileFingerprint.h"
#include "Services/Analysis/SampleQC/MosdepthSummary.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace veltor {

// The coverage result a project keeps (the project state's "mosdepthCoverage"):
// the summary with fingerprints of the alignment file it was measured on and,
// for CRAM, of the reference that decoded it. The fingerprints decide whether
// the summary still belongs to the files on disk.
struct VeltorProjectCoverage {
    SNPFileFingerprint bamFingerprint;
    std::optional<SNPFileFingerprint> referenceFingerprint;
    MosdepthSummary summary;

    bool operator==(const VeltorProjectCoverage&) const = default;

    // True only while bamFingerprint describes the file at `bamPath` and, for
    // BAM, no reference fingerprint is stored, or, for CRAM, one is stored, a
    // reference is given and the fingerprint describes it. Reads the file system.
    bool matchesCurrentFiles(const QString& bamPath, bool isCRAM, const std::optional<QString>& referencePath) const;

    // Keys "bamFingerprint", "referenceFingerprint" (left out when absent) and
    // "summary". fromJson throws JsonDecodeError.
    QJsonObject toJson() const;
    static VeltorProjectCoverage fromJson(const QJsonObject& object);
};

} // namespace veltor

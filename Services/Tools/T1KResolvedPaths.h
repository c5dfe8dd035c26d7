#pragma once

#include <QString>

namespace veltor {

// A complete, validated T1K installation: the base folder it was found in,
// the runner, and the four index files below <root>/T1K. The coordinate paths
// are always filled, also when they were not required and may be missing.
struct T1KResolvedPaths {
    QString root; // absolute, standardised
    QString executable;
    QString kirReference;  // <root>/T1K/kiridx/kiridx_dna_seq.fa
    QString kirCoordinate; // <root>/T1K/kiridx/kiridx_dna_coord.fa
    QString hlaReference;  // <root>/T1K/hlaidx/hlaidx_dna_seq.fa
    QString hlaCoordinate; // <root>/T1K/hlaidx/hlaidx_dna_coord.fa

    bool operator==(const T1KResolvedPaths&) const = default;
};

} // namespace veltor

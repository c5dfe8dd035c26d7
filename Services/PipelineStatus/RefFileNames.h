#pragma once

#include <QString>

namespace veltor {

// File-name rules of the reference library.
namespace RefFileNames {

// True when the variant database `vcf` and its ".tbi" index both exist and are
// not folders, the VCF has a cached SHA-256, and the readiness evidence beside
// it records exactly these two files and that digest. A database that merely
// exists is not enough. Reads attributes and two small companion files only;
// a pair without current evidence answers false until a full validation has
// recorded it. Never throws.
bool isValidatedVariantDatabase(const QString& vcf);

} // namespace RefFileNames

} // namespace veltor

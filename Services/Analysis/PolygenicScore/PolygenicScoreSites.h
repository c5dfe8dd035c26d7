#pragma once

#include <QStringList>

namespace veltor {

// The sample facts the polygenic-score sites depend on. So far only the sex
// call from read densities; no state, any thread, never throws.
namespace PolygenicScoreSites {

enum class InferredSex { male, female, unknown };

// The sex from "samtools idxstats" lines (name, length, mapped, unmapped, tab
// separated, non-negative integers). Each contig of length above 0 gets the
// density mapped / length; its name, trimmed of blanks, without a leading
// "chr" (any case) and upper-cased, is an autosome when it is 1 to 22, else X
// or Y. With the median autosome density m (the element at count / 2 of the
// sorted list), x = X density / m and y = Y density / m (0 without a Y line):
// male when x < 0.75 and y > 0.1, female when x >= 0.75 and y < 0.1, unknown
// otherwise, and unknown for a line it cannot read, no autosome, no X or m <= 0.
InferredSex inferSexFromIdxstats(const QStringList& lines);

} // namespace PolygenicScoreSites
} // namespace veltor

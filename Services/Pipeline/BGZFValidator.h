#pragma once

#include "Services/Core/CancellationToken.h"

#include <QString>

namespace veltor {

// Structural checks of block-compressed (BGZF) files before a cached BAM or
// compressed VCF is reused. Both work in process on bytes and never fail.
namespace BGZFValidator {

// True only when the file is a chain of well-formed BGZF blocks from offset 0
// exactly to its end, every block inflates to its recorded length and CRC-32,
// and the last block is the standard 28-byte end-of-file block preceded by at
// least one data block. False when the file cannot be read, is shorter than 28
// bytes, has a malformed block, or when `token` is cancelled during the walk.
bool isComplete(const QString& path, const CancellationToken& token = CancellationToken::none());

// True when the BAM header's reference count can be read, and the index
// begins with the BAI magic, declares the same reference count and its
// per-reference tables lie within the file. False otherwise, also when either
// file cannot be read.
bool isValidBAMPair(const QString& bamPath, const QString& indexPath);

} // namespace BGZFValidator

} // namespace veltor

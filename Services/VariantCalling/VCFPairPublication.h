#pragma once

#include "Services/Core/CancellationToken.h"
#include "Services/Core/Error.h"

#include <QString>

#include <functional>

namespace veltor {

// A compressed VCF and its tabix index, checked as a pair and published into
// the output folder together or not at all. Blocking; run on a worker thread.
namespace VCFPairPublication {

// Why a working pair was refused; the destination pair is untouched then.
class PairError final : public Error {
public:
    enum class Kind { invalidVCF, invalidIndex };
    PairError(Kind kind, QString path) : m_kind(kind), m_path(std::move(path)) {}
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    QString errorDescription() const override;

private:
    Kind m_kind;
    QString m_path;
};

// The index beside a VCF: its name with ".tbi" appended.
QString indexPath(const QString& vcf);

// A complete BGZF file (every member intact, the end-of-file block last) whose
// text begins with "##fileformat=VCF" and has a "#CHROM" header line before
// any record. False for anything else, also a special file, and when `token`
// is cancelled meanwhile.
bool isCompleteVCF(const QString& path, const CancellationToken& token);

// A complete BGZF file whose content is a whole tabix index ("TBI\1", its
// header, one bin and interval table per sequence name, optionally the count
// of unplaced records, nothing after), walked in a stream, never loaded. With
// `dataFileSize` (the size of the compressed file it indexes), every offset it
// holds must also point into that file, which refuses most indexes of another
// file.
bool isCompleteTabixIndex(const QString& path, const CancellationToken& token, qint64 dataFileSize = -1);

// Checks the working pair (VCF, index not older than it), then asks
// `gateIsOpen` (called on this thread, right before the move), then publishes
// both over `destinationVCF` and its index as one group. Returns false, having
// published nothing, when the gate is closed; throws PairError for a pair that
// fails its checks, CancellationError when `token` is cancelled, and the
// publication's own errors (ArtifactGroupPublisher). The working files are the
// caller's: they stay where they are unless published.
bool publish(const QString& workingVCF, const QString& workingIndex, const QString& destinationVCF,
             const std::function<bool()>& gateIsOpen, const CancellationToken& token);

} // namespace VCFPairPublication
} // namespace veltor

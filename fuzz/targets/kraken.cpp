// What Kraken2 and Bracken write for the EBV classification: the first byte
// picks the check (0: Kraken2 report, 1: FASTQ excerpt, 2: Bracken table,
// others: all three); the rest is the file's bytes.
#include "fuzz/FuzzTarget.h"

#include "Services/VariantCalling/EBV/KrakenBrackenResultValidator.h"

#include <cstdlib>

using namespace veltor;

VELTOR_FUZZ_TARGET(kraken)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int choice = data[0] % 4;
    if (choice == 0 || choice == 3) {
        const auto count = KrakenBrackenResultValidator::classifiedReadCount(bytes);
        if (count && (*count < 0 || bytes.isEmpty()))
            std::abort(); // a count is a sum of non-negative counts of at least one line
    }
    if (choice == 1 || choice == 3) {
        const auto length = KrakenBrackenResultValidator::observedReadLength(bytes);
        if (length && (*length <= 0 || *length > bytes.size()))
            std::abort(); // a counted sequence is non-empty and lies in the excerpt
    }
    if (choice == 2 || choice == 3) {
        if (KrakenBrackenResultValidator::isValidBracken(bytes)
            && !QByteArray::fromRawData(bytes.data(), bytes.size()).contains("\tfraction_total_reads"))
            std::abort(); // a valid table carries its header
    }
    return 0;
}

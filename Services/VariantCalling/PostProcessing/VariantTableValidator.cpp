#include "Services/VariantCalling/PostProcessing/VariantTableValidator.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstring>

namespace veltor {
namespace {

qint64 countTabs(QByteArrayView bytes)
{
    return std::count(bytes.begin(), bytes.end(), '\t');
}

} // namespace

VariantTableValidator::VariantTableValidator(KeepSink keep, qsizetype maximumLineBytes)
    : m_keep(std::move(keep)), m_maximumLineBytes(std::max<qsizetype>(1, maximumLineBytes))
{}

QByteArray VariantTableValidator::headerRow()
{
    return QByteArrayLiteral("CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tDP\tGT");
}

QString VariantTableValidator::excerpt(QByteArrayView text, int characters)
{
    // Four bytes per code point and a generous allowance for combining marks:
    // enough for `characters` graphemes of real text without decoding a huge line.
    const qsizetype window = std::min<qsizetype>(text.size(), qsizetype(characters) * 32);
    const QString decoded = QString::fromUtf8(text.first(window));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded);
    int count = 0;
    qsizetype end = 0;
    while (count < characters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return decoded;
        end = next;
        ++count;
    }
    return decoded.left(end);
}

void VariantTableValidator::judge(QByteArrayView line)
{
    if (line.isEmpty())
        return;
    ++m_counts.candidates;
    const qint64 pieces = countTabs(line) + 1;
    if (pieces == expectedColumns) {
        ++m_counts.kept;
        if (m_keep)
            m_keep(line);
        return;
    }
    ++m_counts.dropped;
    if (m_counts.droppedDetails.size() < droppedLineDetailLimit)
        m_counts.droppedDetails.append({m_counts.candidates, pieces, false, excerpt(line, excerptCharacters)});
}

void VariantTableValidator::dropTooLong()
{
    ++m_counts.candidates;
    ++m_counts.dropped;
    if (m_counts.droppedDetails.size() < droppedLineDetailLimit)
        m_counts.droppedDetails.append(
            {m_counts.candidates, m_longLineTabs + 1, true, excerpt(m_pending, excerptCharacters)});
    m_pending.clear();
    m_pending.squeeze();
    m_skippingLongLine = false;
    m_longLineTabs = 0;
}

void VariantTableValidator::consume(QByteArrayView chunk)
{
    while (!chunk.isEmpty()) {
        const char* newline = static_cast<const char*>(std::memchr(chunk.data(), '\n', size_t(chunk.size())));
        const qsizetype take = newline ? qsizetype(newline - chunk.data()) : chunk.size();
        const QByteArrayView piece = chunk.first(take);
        if (m_skippingLongLine) {
            m_longLineTabs += countTabs(piece);
            if (newline)
                dropTooLong();
        } else if (m_pending.isEmpty() && newline) {
            judge(piece); // the whole line lies in this chunk: no copy
        } else if (m_pending.size() + take > m_maximumLineBytes) {
            // Keep only what the excerpt needs, count the rest.
            m_longLineTabs = countTabs(m_pending) + countTabs(piece);
            if (m_pending.size() < 4096)
                m_pending.append(piece.first(std::min<qsizetype>(piece.size(), 4096 - m_pending.size())));
            m_pending.truncate(4096);
            m_skippingLongLine = true;
            if (newline)
                dropTooLong();
        } else {
            m_pending.append(piece);
            if (newline) {
                judge(m_pending);
                m_pending.resize(0); // keeps the capacity for the next straddling line
            }
        }
        chunk = newline ? chunk.sliced(take + 1) : QByteArrayView();
    }
}

void VariantTableValidator::finish()
{
    if (m_skippingLongLine) {
        dropTooLong();
        return;
    }
    judge(m_pending);
    m_pending.clear();
}

} // namespace veltor

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

namespace veltor {

// The column check of the variant table, fed the text bcftools query wrote in
// chunks of any size: splits it into lines at line feeds (blank lines are not
// candidates; a last line without a line feed is), keeps every line of exactly
// nine tab-separated pieces unchanged and drops every other one. Works on
// bytes: a line is copied only when it straddles two chunks, so memory stays at
// one chunk plus the longest line, and a line longer than `maximumLineBytes` is
// dropped without being held. One validator per table; not thread-safe.
class VariantTableValidator {
public:
    static constexpr int expectedColumns = 9;
    static constexpr qsizetype defaultMaximumLineBytes = 64 * 1024 * 1024;
    // Dropped lines kept for the warnings; the rest are only counted so that a
    // table of millions of bad lines cannot fill the memory or the log.
    static constexpr qsizetype droppedLineDetailLimit = 1000;
    static constexpr int excerptCharacters = 80;

    struct DroppedLine {
        qint64 candidateNumber = 0; // 1-based among the candidates
        qint64 pieces = 0;          // tab-separated pieces of the line
        bool tooLong = false;       // longer than the line limit
        QString excerpt;            // the first 80 user-perceived characters
        bool operator==(const DroppedLine&) const = default;
    };

    struct Counts {
        qint64 candidates = 0;
        qint64 kept = 0;
        qint64 dropped = 0;
        QList<DroppedLine> droppedDetails; // the first droppedLineDetailLimit
        bool operator==(const Counts&) const = default;
    };

    // `keep` receives each kept line without its line feed; the view is valid
    // only during the call.
    using KeepSink = std::function<void(QByteArrayView line)>;

    explicit VariantTableValidator(KeepSink keep, qsizetype maximumLineBytes = defaultMaximumLineBytes);

    void consume(QByteArrayView chunk);
    // Ends the text: judges a last line without a line feed. Call once.
    void finish();

    const Counts& counts() const { return m_counts; }

    // "CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tDP\tGT".
    static QByteArray headerRow();
    // The first `characters` user-perceived characters of UTF-8 text (invalid
    // bytes become U+FFFD), the whole text when it is shorter.
    static QString excerpt(QByteArrayView text, int characters);

private:
    void judge(QByteArrayView line);
    void dropTooLong();

    KeepSink m_keep;
    qsizetype m_maximumLineBytes;
    QByteArray m_pending;            // the start of a line that straddles chunks
    bool m_skippingLongLine = false; // past the limit: bytes are dropped up to the next line feed
    qint64 m_longLineTabs = 0;
    Counts m_counts;
};

} // namespace veltor

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace veltor::pipelinetext {

// The count rule of the command builders: the decimal text of the larger of
// `value` and 1, so 0 and negative counts become "1".
inline QString count(qint64 value)
{
    return QString::number(value < 1 ? 1 : value);
}

// Whether `c` ends a line: line feed, vertical tab, form feed, carriage
// return, next line, line separator, paragraph separator.
inline bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The lines of a tool's text output, split at every newline character, empty
// lines dropped.
inline QList<QStringView> nonEmptyLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isNewline(text[i])) {
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

} // namespace veltor::pipelinetext

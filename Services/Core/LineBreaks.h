#pragma once

#include <QChar>

namespace veltor {

// Whether a character ends a line in text read from tools and files: the ASCII
// line feed, vertical tab, form feed and carriage return, and the Unicode next
// line, line separator and paragraph separator.
inline bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

} // namespace veltor

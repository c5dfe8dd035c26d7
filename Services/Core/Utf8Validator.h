#pragma once

#include <QByteArrayView>

namespace veltor {

// Strict UTF-8, byte by byte: rejects overlong forms, surrogates, code points
// above U+10FFFF and (through complete()) a sequence cut off at the end. The
// one check for every parser of outside text; streams, so a file need not be
// held whole.
class Utf8Validator {
public:
    // False as soon as `byte` cannot continue valid UTF-8.
    bool feed(unsigned char byte)
    {
        if (m_pending == 0) {
            if (byte < 0x80)
                return true;
            if (byte >= 0xC2 && byte <= 0xDF) {
                m_pending = 1;
                m_low = 0x80, m_high = 0xBF;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                m_pending = 2;
                m_low = byte == 0xE0 ? 0xA0 : 0x80;  // overlong
                m_high = byte == 0xED ? 0x9F : 0xBF; // surrogates
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                m_pending = 3;
                m_low = byte == 0xF0 ? 0x90 : 0x80;  // overlong
                m_high = byte == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
            } else {
                return false;
            }
            return true;
        }
        if (byte < m_low || byte > m_high)
            return false;
        --m_pending;
        m_low = 0x80, m_high = 0xBF; // only the first continuation byte is narrowed
        return true;
    }
    bool feed(QByteArrayView bytes)
    {
        for (const char c : bytes)
            if (!feed(static_cast<unsigned char>(c)))
                return false;
        return true;
    }
    // No sequence is left open.
    bool complete() const { return m_pending == 0; }

    // The whole of `bytes` is strict UTF-8.
    static bool isValid(QByteArrayView bytes)
    {
        Utf8Validator validator;
        return validator.feed(bytes) && validator.complete();
    }

private:
    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

} // namespace veltor

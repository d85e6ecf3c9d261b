/*
 * Conversion between Windows-1252 bytes and UTF-8, with a small UTF-8 decoder and encoder used in
 * both directions. Bytes 0x80..0x9F go through kHigh; every other byte equals its code point.
 */
#include "base/Cp1252.h"

namespace ocnp {

namespace {
// Unicode of the bytes 0x80..0x9F; the other bytes are Latin-1 and map to themselves.
constexpr unsigned short kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The reverse of the table: code points below 0x80 and 0xA0..0xFF are their own byte, others are
// searched among the 32 entries, and -1 means there is no byte.
int byteOf(unsigned long cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}
} // namespace

long decodeUtf8(std::string_view s, size_t& pos) {
    // The caller keeps pos below s.size(); the first byte is read without a check.
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int len = 0;
    unsigned long cp = 0, min = 0;
    // The lead byte gives the length, its payload bits and the smallest value that length may
    // carry. C3 A9 gives (3 << 6) | 0x29 = 0xE9, while C0 80 gives 0, below 0x80, and is rejected
    // as overlong.
    if ((b & 0xE0) == 0xC0)
        len = 2, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        len = 3, cp = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        len = 4, cp = b & 0x07, min = 0x10000;
    // Continuation bytes (10xxxxxx) and bytes from F8 up have no length. They, and a sequence cut
    // off by the end of the text, consume one byte, so decoding resumes at the next byte.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[pos + k]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += len;
    return static_cast<long>(cp);
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            appendUtf8(out, kHigh[b - 0x80]);
        else
            appendUtf8(out, b);
    }
    return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        long cp = decodeUtf8(utf8, i);
        int b = cp < 0 ? -1 : byteOf(static_cast<unsigned long>(cp));
        // Each rejected byte, and each character without a byte, adds exactly one "?".
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

} // namespace ocnp

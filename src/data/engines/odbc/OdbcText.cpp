/*
 * Converts text between UTF-8 and the UTF-16 units of the wide ODBC calls, one code point at a
 * time. toWide decodes each UTF-8 sequence and appendUtf16 encodes it; fromWide joins surrogate
 * pairs and appendUtf8 writes one to four bytes. Bad input never stops either conversion: each bad
 * byte or lone surrogate gives U+FFFD and the scan moves on by one unit.
 */
#include "data/engines/odbc/OdbcText.h"

#include <cstdint>

namespace ocnp::data::odbc {

static_assert(sizeof(SQLWCHAR) == 2, "the ODBC wide calls are expected to use UTF-16");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf16(WideString& out, char32_t cp) {
    // Above U+FFFF a surrogate pair is written, e.g. U+1F600: 0xF600 after the subtraction gives
    // 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<SQLWCHAR>(cp));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

WideString toWide(const std::string& utf8) {
    WideString out;
    // A UTF-8 byte never yields more than one UTF-16 unit (four bytes give two), so this reserve
    // is enough.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        char32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c, len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4;
        } else {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // A sequence cut short by the end of the text replaces only its lead byte; the bytes after
        // it are read again.
        if (i + len > n) {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        const bool overlong =
            (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        // Overlong forms (C0 80 decodes to 0 in two bytes), encoded surrogates and values past
        // U+10FFFF are refused.
        if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            appendUtf16(out, kReplacement);
            // Moving on by one byte lets a valid byte inside a broken sequence be read again, e.g.
            // E2 41 gives U+FFFD then 'A'.
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string fromWide(const SQLWCHAR* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        appendUtf8(out, u);
    }
    return out;
}

} // namespace ocnp::data::odbc

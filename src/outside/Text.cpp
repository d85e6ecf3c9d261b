// Text helpers of the utility library: trimming, replacing, case, lengths in characters, the cipher pair
// and the regional number reading.
#include "outside/Utility.h"

#include "base/Cp1252.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace ocnp::outside {

namespace {
// Case pairs within Windows-1252's letters. Every pair has the same UTF-8 length, so case-folded text keeps
// the byte positions of the original (findIgnoreCase relies on that).
unsigned long upperOf(unsigned long c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
    case 0xFF:
        return 0x178; // ÿ
    case 0x161:
        return 0x160; // š
    case 0x17E:
        return 0x17D; // ž
    case 0x153:
        return 0x152; // œ
    default:
        return c;
    }
}
unsigned long lowerOf(unsigned long c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
    case 0x178:
        return 0xFF;
    case 0x160:
        return 0x161;
    case 0x17D:
        return 0x17E;
    case 0x152:
        return 0x153;
    default:
        return c;
    }
}

template <class F> std::string mapCase(const std::string& text, F f) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t at = i;
        long cp = decodeUtf8(text, i);
        if (cp < 0)
            out += text[at]; // not UTF-8: the byte as it was
        else
            appendUtf8(out, f(static_cast<unsigned long>(cp)));
    }
    return out;
}

// Byte length of the first n characters.
size_t bytesOfChars(const std::string& text, long n) {
    size_t i = 0;
    for (long k = 0; k < n && i < text.size(); ++k)
        decodeUtf8(text, i);
    return i;
}

size_t charCount(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n)
        decodeUtf8(text, i);
    return n;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Fixed key of the stream below. Changing it makes every stored enciphered value unreadable.
constexpr uint64_t kCipherKey = 0x6F636E7051644B31ULL;

// splitmix64: a small, well-mixed generator; here only the source of the key stream.
uint64_t nextKey(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::string xorWithKeyStream(const std::string& bytes) {
    std::string out = bytes;
    uint64_t state = kCipherKey, block = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 8 == 0) block = nextKey(state);
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ ((block >> (8 * (i % 8))) & 0xFF));
    }
    return out;
}

// A number as written: sign, digits (the integer part may hold group separators), decimal separator,
// digits, an exponent. `point` is where the decimal point falls in `digits`.
struct ScannedNumber {
    bool negative = false;
    std::string digits;
    long long point = 0;
};

std::optional<ScannedNumber> scanNumber(const std::string& t, const Regional& r) {
    ScannedNumber n;
    size_t i = 0, size = t.size();
    while (i < size && isBlank(t[i]))
        ++i;
    if (i < size && (t[i] == '-' || t[i] == '+')) {
        n.negative = t[i] == '-';
        ++i;
        while (i < size && isBlank(t[i]))
            ++i;
    }
    auto digit = [&](size_t k) { return k < size && t[k] >= '0' && t[k] <= '9'; };
    size_t intDigits = 0, fracDigits = 0;
    while (i < size) {
        if (digit(i)) {
            n.digits += t[i++];
            ++intDigits;
        } else if (t[i] == r.groupSep && t[i] != r.decimalSep && intDigits > 0 && digit(i + 1)) {
            ++i; // a group separator only between digits
        } else {
            break;
        }
    }
    if (i < size && t[i] == r.decimalSep) {
        size_t j = i + 1;
        while (digit(j)) {
            n.digits += t[j++];
            ++fracDigits;
        }
        if (intDigits + fracDigits > 0) i = j;
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    n.point = static_cast<long long>(intDigits);
    if (i < size && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < size && (t[j] == '-' || t[j] == '+')) expNegative = t[j++] == '-';
        if (digit(j)) {
            long long e = 0;
            for (; digit(j); ++j)
                if (e < 1000000) e = e * 10 + (t[j] - '0');
            n.point += expNegative ? -e : e;
        }
    }
    // Leading zeros carry nothing.
    size_t z = 0;
    while (z < n.digits.size() && n.digits[z] == '0')
        ++z;
    n.digits.erase(0, z);
    n.point -= static_cast<long long>(z);
    return n;
}

[[noreturn]] void overflow() {
    throw std::overflow_error("Desbordamiento");
}
} // namespace

Variant nullSafe(const Variant& v) {
    return (v.isNull() || v.isEmpty()) ? Variant(std::string()) : v;
}

std::string nullSafeText(const Variant& v) {
    return v.toString();
}

std::string removeAll(const std::string& text, const std::string& remove) {
    return replaceAll(text, remove, "");
}

std::string replaceAll(const std::string& text, const std::string& find, const std::string& with,
                       bool ignoreCase) {
    if (find.empty()) return text;
    std::string out;
    size_t from = 0;
    while (true) {
        size_t at = ignoreCase ? findIgnoreCase(text, find, from) : text.find(find, from);
        if (at == std::string::npos) break;
        out.append(text, from, at - from);
        out += with;
        from = at + find.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string cleanField(const std::string& field) {
    // NUL and character 255 (ÿ), also as the raw byte when the field arrived undecoded.
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c == 0 || c == 0xFF) continue;
        if (c == 0xC3 && i + 1 < field.size() && static_cast<unsigned char>(field[i + 1]) == 0xBF) {
            ++i;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::string rtrim(const std::string& text) {
    size_t e = text.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : text.substr(0, e + 1);
}

std::string ltrim(const std::string& text) {
    size_t b = text.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : text.substr(b);
}

std::string trim(const std::string& text) {
    return ltrim(rtrim(text));
}

// The cipher: the text's bytes XOR a fixed-key stream (splitmix64), written as upper-case hexadecimal.
// It keeps a stored value from being read at a glance; it is an obfuscation, not security.
std::string encipher(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string mixed = xorWithKeyStream(text), out;
    out.reserve(mixed.size() * 2);
    for (char c : mixed) {
        auto b = static_cast<unsigned char>(c);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Text that encipher cannot have written (odd length, a character that is not hexadecimal) is returned as
// it is: collapsing such values to "" would let an empty password match any of them.
std::string decipher(const std::string& text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return text;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return text;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return xorWithKeyStream(bytes);
}

std::string folderWithSeparator(const std::string& folder) {
    if (folder.empty()) return folder; // "" stays "": never turn it into the root folder
    size_t e = folder.find_last_not_of("/\\");
    if (e == std::string::npos) return folder.substr(0, 1); // only separators: the root
    if (e + 1 < folder.size()) return folder.substr(0, e + 1) + folder.back();
        // No separator yet: the kind the path already uses, a suite path ("C:\X") keeps "\".
#ifdef _WIN32
    const char sep = '\\';
#else
    const char sep =
        (folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos) ? '\\' : '/';
#endif
    return folder + sep;
}

std::string cutToLength(const std::string& text, long n) {
    if (n <= 0) return {};
    return text.substr(0, bytesOfChars(text, n));
}

std::string padToWidth(const std::string& text, long width) {
    if (width <= 0) return {};
    size_t have = charCount(text);
    if (have >= static_cast<size_t>(width)) return cutToLength(text, width);
    return text + std::string(static_cast<size_t>(width) - have, ' ');
}

Currency textToCurrency(const std::string& text, const Regional& r) {
    auto n = scanNumber(text, r);
    if (!n || n->digits.empty()) return Currency();
    const long long len = static_cast<long long>(n->digits.size());
    if (n->point > 15) overflow();        // 10^15 and more: beyond 922337203685477.5807
    if (n->point < -5) return Currency(); // below 0.000001: rounds to 0
    std::string plain = n->negative ? "-" : "";
    if (n->point <= 0)
        plain += "0." + std::string(static_cast<size_t>(-n->point), '0') + n->digits;
    else if (n->point >= len)
        plain += n->digits + std::string(static_cast<size_t>(n->point - len), '0');
    else
        plain += n->digits.substr(0, static_cast<size_t>(n->point)) + "." +
                 n->digits.substr(static_cast<size_t>(n->point));
    auto c = Currency::parse(plain);
    if (!c) overflow();
    return *c;
}

double textToNumber(const std::string& text, const Regional& r) {
    auto n = scanNumber(text, r);
    if (!n || n->digits.empty()) return 0.0;
    std::string s = n->digits + "e" + std::to_string(n->point - static_cast<long long>(n->digits.size()));
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        if (n->point > 0) overflow();
        v = 0.0;
    }
    return n->negative ? -v : v;
}

Currency valueToCurrency(const Variant& v, const Regional& r) {
    if (v.isNull() || v.isEmpty()) return Currency();
    if (const std::string* s = v.asString()) return textToCurrency(*s, r);
    return v.toCurrency();
}

long wordCount(const std::string& statement) {
    long words = 0;
    bool inWord = false;
    for (char c : statement) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words;
}

std::string upper(const std::string& text) {
    return mapCase(text, upperOf);
}
std::string lower(const std::string& text) {
    return mapCase(text, lowerOf);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

size_t findIgnoreCase(const std::string& text, const std::string& find, size_t from) {
    if (from > text.size()) return std::string::npos;
    return lower(text).find(lower(find), from);
}

bool containsIgnoreCase(const std::string& text, const std::string& find) {
    return findIgnoreCase(text, find) != std::string::npos;
}

std::string fromCp1252(const std::string& bytes) {
    return cp1252ToUtf8(bytes);
}
std::string toCp1252(const std::string& utf8) {
    return utf8ToCp1252(utf8);
}

} // namespace ocnp::outside

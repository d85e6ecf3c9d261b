/*
 * Case-insensitive comparisons and trims for ASCII names. The comparisons fold each byte through
 * sameLetter, and the three trims differ only in the set of bytes they strip, which they pass to
 * one helper.
 */
#include "base/AsciiText.h"

#include <algorithm>

namespace ocnp {

namespace {

bool sameLetter(char a, char b) {
    return lowerAscii(a) == lowerAscii(b);
}

// Empty text, or text made only of bytes in `what`, gives an empty string. Otherwise the result
// runs from the first to the last byte not in `what`: "  ab " with " " gives "ab".
std::string trimmed(std::string_view s, std::string_view what) {
    const size_t b = s.find_first_not_of(what);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(what) - b + 1));
}

} // namespace

std::string lowerAscii(std::string s) {
    for (char& c : s)
        c = lowerAscii(c);
    return s;
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        c = upperAscii(c);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

bool containsNoCase(std::string_view text, std::string_view what) {
    // The search runs byte by byte, so the bytes of a multi-byte UTF-8 character must match
    // exactly.
    return std::search(text.begin(), text.end(), what.begin(), what.end(), sameLetter) != text.end();
}

std::string trimSpaces(std::string_view s) {
    return trimmed(s, " ");
}

std::string trimBlanks(std::string_view s) {
    return trimmed(s, " \t");
}

std::string trimWhiteSpace(std::string_view s) {
    return trimmed(s, " \t\r\n");
}

} // namespace ocnp

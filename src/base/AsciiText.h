#pragma once
// Helpers for the ASCII text the program handles as names and keywords (SQL words, column and table
// names, connection-string keys, settings, command-line items). Case folding touches A-Z only, whatever
// the machine's locale: the text is UTF-8 and its other bytes are parts of characters. Each trim says
// what it removes. Text an operator reads or types goes through outside's upper() and lower() instead.
#include <string>
#include <string_view>

namespace ocnp {

constexpr char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
std::string lowerAscii(std::string s);
std::string upperAscii(std::string s);

// Equal but for the case of their ASCII letters.
bool equalNoCase(std::string_view a, std::string_view b);
// `text` starts with `prefix`, or holds `what`, but for the case of their ASCII letters.
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool containsNoCase(std::string_view text, std::string_view what);

// Without the spaces (' ') at either end, as the suite's own Trim.
std::string trimSpaces(std::string_view s);
// Without the blanks (spaces and tabs) at either end.
std::string trimBlanks(std::string_view s);
// Without the white space (spaces, tabs, CR and LF) at either end: also a line's break.
std::string trimWhiteSpace(std::string_view s);

} // namespace ocnp

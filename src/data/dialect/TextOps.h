#pragma once
// Small text helpers shared by the statement rewritings of this folder and of data/dbdll.
#include "outside/Utility.h"

#include <string>

namespace ocnp::data::textops {

inline bool has(const std::string& text, const std::string& find) {
    return outside::containsIgnoreCase(text, find);
}
inline size_t pos(const std::string& text, const std::string& find, size_t from = 0) {
    return outside::findIgnoreCase(text, find, from);
}
// Every occurrence replaced, ignoring case; an empty pattern changes nothing.
inline std::string replace(const std::string& text, const std::string& find, const std::string& with) {
    if (find.empty()) return text;
    return outside::replaceAll(text, find, with, true);
}
inline std::string remove(const std::string& text, const std::string& find) {
    return replace(text, find, "");
}

// Apostrophes doubled, so that a value stays inside its quoted literal.
inline std::string doubleQuotes(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

} // namespace ocnp::data::textops

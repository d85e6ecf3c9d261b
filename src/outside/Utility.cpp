// Value helpers and the error dialog of the utility library.
#include "outside/Utility.h"

#include <charconv>

namespace ocnp::outside {

namespace {
// The whole text as a number ("12", " 3.5 "), nullopt when it is not one.
std::optional<double> wholeNumber(const std::string& text) {
    std::string t = trim(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    double v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

bool sameValue(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return false; // a null equals nothing, not even a null
    const std::string* sa = a.asString();
    const std::string* sb = b.asString();
    if (sa && sb) return equalsIgnoreCase(*sa, *sb);
    // Empty reads as "" beside a text and as 0 beside a number.
    if (a.isEmpty() || b.isEmpty()) {
        const Variant& other = a.isEmpty() ? b : a;
        if (other.isEmpty()) return true;
        if (const std::string* s = other.asString()) return s->empty();
        return other.isNumeric() && other.toDouble() == 0.0;
    }
    // A text beside a number compares as a number when it is one.
    if ((sa && b.isNumeric()) || (sb && a.isNumeric())) {
        auto n = wholeNumber(sa ? *sa : *sb);
        return n && *n == (sa ? b : a).toDouble();
    }
    return a == b;
}
} // namespace

bool inList(const Variant& value, const std::vector<Variant>& list) {
    for (const auto& item : list)
        if (sameValue(value, item)) return true;
    return false;
}

int errorDialog(const ErrorInfo& err, int style, const std::string& title) {
    return currentOperator().errorDialog(err, style, title);
}

} // namespace ocnp::outside

/*
 * Turns amounts into display text. FmtMoneda resolves the special decimal counts, rounds the
 * parsed currency and lays out its digits itself through applyPattern, which splits the raw
 * fixed-point integer by Currency::kScale, so the digits come from integer arithmetic.
 * generalNumber and regionalText do no layout of their own: they take a value's own text and swap
 * its '.' for the regional decimal separator.
 */
#include "viewer/MoneyFormat.h"

#include "base/Session.h"
#include "outside/Utility.h"

#include <algorithm>
#include <cstdlib>

namespace ocnp::viewer {

namespace {

std::string withRegionalPoint(std::string text, const Regional& r) {
    std::replace(text.begin(), text.end(), '.', r.decimalSep);
    return text;
}

// Whole digits grouped in threes from the right.
std::string grouped(const std::string& digits, char sep) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes before each digit that has a multiple of three digits after it:
        // "1234567" with '.' gives "1.234.567".
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

// The currency amount (already rounded to `decimals`) through the pattern "############0." (or the
// grouped one) followed by `decimals` zeros.
std::string applyPattern(Currency value, int decimals, bool grouping, const Regional& r) {
    const int64_t raw = value.raw();
    // The negation is done in unsigned arithmetic, so even the most negative raw value has a
    // magnitude.
    const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    const uint64_t whole = magnitude / static_cast<uint64_t>(Currency::kScale);
    const uint64_t fraction = magnitude % static_cast<uint64_t>(Currency::kScale);
    std::string wholeText = std::to_string(whole);
    std::string out = raw < 0 ? "-" : "";
    out += grouping ? grouped(wholeText, r.groupSep) : wholeText;
    if (decimals > 0) {
        // Four decimals are kept; more are zeros.
        std::string fractionText =
            std::to_string(fraction + static_cast<uint64_t>(Currency::kScale)).substr(1);
        if (decimals < 4)
            fractionText.resize(static_cast<size_t>(decimals));
        else
            fractionText.append(static_cast<size_t>(decimals - 4), '0');
        out += r.decimalSep;
        out += fractionText;
    }
    return out;
}

} // namespace

std::string FmtMoneda(const std::string& amount, const Variant& decimals, bool grouping, int width) {
    // The test compares texts, so decimals given as the number -3 or as the text "-3" both hand
    // back the amount untouched.
    if (decimals.toString() == std::to_string(kDecimalsUnchanged)) return amount;
    const Regional& r = Regional::current();
    long d = decimals.toLong();
    // The company count is resolved first, so a company count of 0 falls through to the regional
    // currency digits on the next line.
    if (d == kDecimalsCompany) d = static_cast<long>(leadingNumber(session().CantidadDecimales));
    if (d == kDecimalsRegional) d = std::max(0, r.currencyDigits);
    if (d == kDecimalsNone || d < 0) d = 0;
    // Beyond any sensible count the pattern would only grow zeros.
    d = std::min(d, 15L);

    const Currency value = outside::textToCurrency(amount, r).rounded(static_cast<int>(d));
    std::string result = applyPattern(value, static_cast<int>(d), grouping, r);
    if (d == 0 && !result.empty() && (result.back() == '.' || result.back() == ',')) result.pop_back();
    // Widths above kMaxWidth are cut to 25 before padding.
    if (width > 0) result = outside::padToWidth(result, std::min(width, kMaxWidth));
    return result;
}

std::string generalNumber(Currency value, const Regional& r) {
    return withRegionalPoint(value.toString(), r);
}

std::string regionalText(const Variant& value, const Regional& r) {
    if (value.isNull() || value.isEmpty()) return {};
    // Numbers keep their own text with only the decimal point swapped, so no grouping is ever
    // added here.
    if (value.isNumeric()) return withRegionalPoint(value.toString(), r);
    if (value.type() == VarType::Date) {
        const auto d = value.toDate();
        if (!d) return value.toString();
        std::string text = r.shortDate(*d);
        // A date at midnight shows only the short date; any other time appends hh:nn:ss.
        if (d->secondsOfDay() != 0) text += " " + d->format("hh:nn:ss");
        return text;
    }
    return value.toString();
}

} // namespace ocnp::viewer

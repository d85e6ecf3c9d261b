#include "base/Variant.h"

#include "base/AsciiText.h"
#include "base/Regional.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ocnp {

VarType Variant::type() const {
    // The case numbers follow the order of the alternatives in Storage (EmptyT, NullT, int64_t,
    // double, Currency, DateTime, bool, std::string, Object); reordering Storage would misreport
    // types here.
    switch (v_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Long;
    case 3: return VarType::Double;
    case 4: return VarType::Currency;
    case 5: return VarType::Date;
    case 6: return VarType::Boolean;
    case 7: return VarType::String;
    default: return VarType::Object;
    }
}

bool Variant::isNumeric() const {
    return std::holds_alternative<int64_t>(v_) || std::holds_alternative<double>(v_) ||
           std::holds_alternative<Currency>(v_);
}

namespace {
// std::to_chars, unlike printf, ignores the C locale: the GUI toolkit switches LC_NUMERIC to the
// user's, which would turn 12.5 into "12,5".
std::string doubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-Inf" : "Inf";
    char buf[64];
    // Whole values below 1e15 print with no decimals (12.0 gives "12"); anything else uses 15
    // significant digits (0.1 gives "0.1", 1e20 gives "1e+20").
    auto res = (d == std::floor(d) && std::fabs(d) < 1e15)
                   ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0)
                   : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}
} // namespace

// Example: "  -12.5abc" starts at '-', the span is "-12.5", the sign is removed, from_chars reads
// 12.5 and the result is -12.5.
double leadingNumber(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    size_t start = i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    size_t digitsStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    size_t intDigits = i - digitsStart;
    size_t fracDigits = 0;
    if (i < t.size() && t[i] == '.') {
        size_t j = i + 1;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        fracDigits = j - i - 1;
        // A "." is consumed only when a digit stands on at least one side of it, so "-.5" reads
        // -0.5 and "5." reads 5.
        if (intDigits + fracDigits > 0) i = j;
    }
    // Nothing numeric, as in "abc", "-" or ".", gives 0.
    if (intDigits + fracDigits == 0) return 0.0;
    // exponent, as the suite's reading accepts 1E3
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '-' || t[j] == '+')) ++j;
        size_t k = j;
        while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
        // An exponent counts only when digits follow it, so "12e" and "12e+" read as 12.
        if (k > j) i = k;
    }
    // from_chars reads no "+" and no locale; strtod would stop at "." under a comma-decimal locale.
    std::string_view s = t.substr(start, i - start);
    bool neg = false;
    // std::from_chars rejects a leading '+', so the sign is removed here and applied at the end;
    // the span holds at least one digit, so s[0] exists.
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as strtod gives them.
        size_t e = s.find_first_of("eE");
        // "1e-400" is tiny and gives 0; "1e400", or a mantissa too long to fit, gives HUGE_VAL.
        bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    }
    return neg ? -v : v;
}

std::string Variant::toString() const {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, EmptyT> || std::is_same_v<T, NullT>) return "";
            else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return doubleText(x);
            else if constexpr (std::is_same_v<T, Currency>) return x.toString();
            else if constexpr (std::is_same_v<T, DateTime>) {
                return x.secondsOfDay() == 0 ? x.format("dd/mm/yyyy") : x.format("dd/mm/yyyy hh:mm:ss");
            } else if constexpr (std::is_same_v<T, bool>) return x ? "Verdadero" : "Falso";
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else return "";
        },
        v_);
}

double Variant::toDouble() const {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, int64_t>) return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, double>) return x;
            else if constexpr (std::is_same_v<T, Currency>) return x.toDouble();
            else if constexpr (std::is_same_v<T, DateTime>) return x.toOleDate();
            else if constexpr (std::is_same_v<T, bool>) return x ? -1.0 : 0.0;
            else if constexpr (std::is_same_v<T, std::string>) return leadingNumber(x);
            else return 0.0;
        },
        v_);
}

int64_t Variant::toLong() const {
    // Whole numbers return directly, without passing through a double that would lose precision
    // beyond 2^53.
    if (auto p = std::get_if<int64_t>(&v_)) return *p;
    // Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(toDouble());
    // Outside the range the cast is undefined; the suite raises its overflow error there.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw std::overflow_error("Desbordamiento");
    return static_cast<int64_t>(r);
}

Currency Variant::toCurrency() const {
    if (auto p = std::get_if<Currency>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) return Currency::fromInt(*p);
    if (auto p = std::get_if<std::string>(&v_)) {
        // Text that Currency::parse accepts keeps that value; any other text falls through to its
        // leading number.
        if (auto c = Currency::parse(*p)) return *c;
    }
    return Currency::fromDouble(toDouble());
}

bool Variant::toBool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    if (auto p = std::get_if<std::string>(&v_)) {
        const std::string u = upperAscii(*p);
        // The comparison is on the ASCII-capitalised text. Other text counts by its leading
        // number, so "2" is true and "abc" is false.
        if (u == "TRUE" || u == "VERDADERO") return true;
        if (u == "FALSE" || u == "FALSO" || u.empty()) return false;
    }
    return toDouble() != 0.0;
}

std::optional<DateTime> Variant::toDate() const {
    if (auto p = std::get_if<DateTime>(&v_)) return *p;
    if (auto p = std::get_if<std::string>(&v_)) return Regional::current().parseDate(*p);
    if (isNumeric()) {
        try {
            return DateTime::fromOleDate(toDouble());
        } catch (const std::out_of_range&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool Variant::operator==(const Variant& o) const {
    if (isNumeric() && o.isNumeric()) {
        // When either side is Currency, both sides compare as currency, not as doubles. Otherwise
        // Variant(1) == Variant(1.0) holds. Non-numeric values must hold the same alternative, so
        // Variant("1") differs from Variant(1).
        if (auto a = std::get_if<Currency>(&v_)) return *a == o.toCurrency();
        if (auto b = std::get_if<Currency>(&o.v_)) return *b == toCurrency();
        return toDouble() == o.toDouble();
    }
    return v_ == o.v_;
}

} // namespace ocnp

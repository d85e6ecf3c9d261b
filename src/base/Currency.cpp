/*
 * Arithmetic, conversion and text for Currency, an int64 count of ten-thousandths. Products and
 * quotients are formed in 128 bits and brought back through divRoundEven, which rounds half to
 * even and throws the overflow error when the result does not fit in int64.
 */
#include "base/Currency.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ocnp {

namespace {
// Divides with rounding half to even.
int64_t divRoundEven(__int128 num, __int128 den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Division truncates toward zero, and an exact half moves an odd quotient away from zero:
    // 35/10 gives 4, 25/10 gives 2 and -35/10 gives -4.
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) {
        r = -r;
    }
    __int128 twice = 2 * r;
    if (twice > den || (twice == den && (q % 2 != 0))) {
        q += (num < 0) ? -1 : 1;
    }
    if (q > INT64_MAX || q < INT64_MIN) Currency::overflow();
    return static_cast<int64_t>(q);
}
} // namespace

Currency Currency::fromDouble(double v) {
    // The bound keeps v * kScale below the int64 limit of about 9.22e18.
    if (!std::isfinite(v) || std::fabs(v) > 9.2e14) {
        throw std::overflow_error("Desbordamiento");
    }
    double scaled = v * kScale;
    double r = std::nearbyint(scaled); // default rounding mode: to nearest, ties to even
    // Correct for binary noise: 2.00005 is 20000.499999... scaled; keep the decimal reading.
    double frac = scaled - std::floor(scaled);
    // A scaled value within 1e-6 of a half counts as an exact tie and goes to the even neighbour:
    // 20001.5 gives 20002.
    if (std::fabs(frac - 0.5) < 1e-6) {
        double fl = std::floor(scaled);
        r = (std::fmod(fl, 2.0) == 0.0) ? fl : fl + 1;
    }
    return fromRaw(static_cast<int64_t>(r));
}

std::optional<Currency> Currency::parse(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
    }
    __int128 units = 0;
    int digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        units = units * 10 + (text[i] - '0');
        // Checked at each digit so the integer part stops growing early; the whole amount is
        // checked against int64 again after the decimals.
        if (units > 922337203685477LL) return std::nullopt;
        ++i;
        ++digits;
    }
    __int128 frac = 0;
    int fracDigits = 0;
    bool roundUp = false, sticky = false;
    int roundDigit = -1;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            // The first four decimals are kept, the fifth decides the rounding, and any later
            // non-zero digit marks the value as above a half. "1.23456" gives 12345 + 1, "0.00005"
            // stays 0 (even), and "0.000051" gives 1.
            if (fracDigits < 4) {
                frac = frac * 10 + (text[i] - '0');
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = text[i] - '0';
            } else if (text[i] != '0') {
                sticky = true;
            }
            ++i;
            ++digits;
        }
    }
    while (i < n && text[i] == ' ') ++i;
    // At least one digit is needed, before or after the point, and only spaces may follow: "." and
    // "1,5" are rejected, while "5." is accepted.
    if (digits == 0 || i != n) return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    __int128 raw = units * kScale + frac;
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (raw % 2 != 0)))) roundUp = true;
    if (roundUp) ++raw;
    if (neg) raw = -raw;
    if (raw > INT64_MAX || raw < INT64_MIN) return std::nullopt;
    return fromRaw(static_cast<int64_t>(raw));
}

std::string Currency::toString() const {
    // Unsigned so that the most negative amount has a magnitude too.
    uint64_t a = raw_ < 0 ? 0 - static_cast<uint64_t>(raw_) : static_cast<uint64_t>(raw_);
    std::string s = std::to_string(a / kScale);
    uint64_t f = a % kScale;
    if (f != 0) {
        // Adding kScale pads the fraction to four digits: 500 gives "10500", then "0500", and
        // trimming the zeros gives ".05".
        std::string fs = std::to_string(f + kScale).substr(1);
        while (!fs.empty() && fs.back() == '0') fs.pop_back();
        s += "." + fs;
    }
    return raw_ < 0 ? "-" + s : s;
}

Currency Currency::rounded(int digits) const {
    if (digits >= 4) return *this;
    if (digits < 0) digits = 0;
    int64_t unit = 1;
    for (int i = digits; i < 4; ++i) unit *= 10;
    int64_t r = 0;
    // With two decimals, 1.2350 is 12350 raw; 12350 / 100 is a tie on the odd 123 and gives 124,
    // so the result is 1.24.
    if (__builtin_mul_overflow(divRoundEven(raw_, unit), unit, &r)) overflow();
    return fromRaw(r);
}

Currency Currency::operator*(Currency o) const {
    return fromRaw(divRoundEven(static_cast<__int128>(raw_) * o.raw_, kScale));
}

Currency Currency::operator/(Currency o) const {
    if (o.raw_ == 0) throw std::domain_error("Division por cero");
    // Scaling the dividend first keeps four decimals: 1 / 3 is 100000000 / 30000, rounded to 3333,
    // which is 0.3333.
    return fromRaw(divRoundEven(static_cast<__int128>(raw_) * kScale, o.raw_));
}

} // namespace ocnp

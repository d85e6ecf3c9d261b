#pragma once
// Fixed-point money with four decimals, as the suite's amounts and sums are kept.
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ocnp {

class Currency {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    // Results outside the currency range throw std::overflow_error, as the suite's overflow error.
    static constexpr Currency fromInt(int64_t units) {
        int64_t raw = 0;
        if (__builtin_mul_overflow(units, kScale, &raw)) overflow();
        return fromRaw(raw);
    }
    // Rounds to four decimals, halves to even (as the currency conversion does).
    static Currency fromDouble(double v);
    // Parses "-1234.5678" ("." decimal point, no group separators; more decimals round halves to even);
    // nullopt when it is not such a number or lies outside the currency range.
    static std::optional<Currency> parse(const std::string& text);

    constexpr int64_t raw() const { return raw_; }
    double toDouble() const { return static_cast<double>(raw_) / kScale; }
    // "." as decimal point, no group separators, no trailing zeros: 1234.5, -0.25, 7.
    std::string toString() const;
    // Rounded to `digits` decimals (0..4), halves to even.
    Currency rounded(int digits) const;

    constexpr Currency operator+(Currency o) const {
        int64_t r = 0;
        if (__builtin_add_overflow(raw_, o.raw_, &r)) overflow();
        return fromRaw(r);
    }
    constexpr Currency operator-(Currency o) const {
        int64_t r = 0;
        if (__builtin_sub_overflow(raw_, o.raw_, &r)) overflow();
        return fromRaw(r);
    }
    constexpr Currency operator-() const { return Currency() - *this; }
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    Currency operator*(Currency o) const;
    Currency operator/(Currency o) const; // throws std::domain_error on division by zero
    constexpr auto operator<=>(const Currency&) const = default;

    [[noreturn]] static void overflow() { throw std::overflow_error("Desbordamiento"); }

private:
    int64_t raw_ = 0;
};

} // namespace ocnp

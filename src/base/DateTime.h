#pragma once
// Date and time counted in seconds from the suite's day zero (30 December 1899), so that whole days can be
// added and subtracted as the system does with its dates, plus the milliseconds a server's datetime carries.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace ocnp {

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

class DateTime {
public:
    constexpr DateTime() = default;
    // nullopt when the fields are not a real date and time (31 April, hour 24, ...).
    static std::optional<DateTime> fromCivil(const CivilTime& c);
    static DateTime fromCivilOrThrow(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
    static constexpr DateTime fromSerialSeconds(int64_t s) {
        DateTime d;
        d.secs_ = s;
        return d;
    }
    // "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS[.fff]" or with "T" between.
    // The fraction's first three digits are kept as milliseconds.
    static std::optional<DateTime> parseIso(const std::string& text);
    // The suite's floating day count (days since day zero, time as fraction). Throws std::out_of_range
    // outside the years 100..9999.
    static DateTime fromOleDate(double d);

    CivilTime civil() const;
    constexpr int64_t serialSeconds() const { return secs_; }
    constexpr int millisecond() const { return ms_; }
    // The same second with these milliseconds (0..999, clamped).
    constexpr DateTime withMillisecond(int ms) const {
        DateTime d = *this;
        d.ms_ = static_cast<int16_t>(ms < 0 ? 0 : ms > 999 ? 999 : ms);
        return d;
    }
    double toOleDate() const;
    DateTime date() const;                 // same day at 00:00:00
    DateTime addDays(int64_t days) const {
        return fromSerialSeconds(secs_ + days * 86400).withMillisecond(ms_);
    }
    DateTime addSeconds(int64_t s) const { return fromSerialSeconds(secs_ + s).withMillisecond(ms_); }
    int weekday() const;                   // 1 = Sunday ... 7 = Saturday
    int secondsOfDay() const;

    std::string toIso() const; // "YYYY-MM-DD HH:MM:SS", with ".fff" when there are milliseconds
    // Formats with the codes dd, d, mm, m, yyyy, yy, hh, h, nn (minutes), ss; ":" and other characters
    // as they are. "mm" right after "hh" / "h" or followed by ":ss" means minutes, as the suite's formats
    // use it.
    std::string format(const std::string& pattern) const;

    constexpr auto operator<=>(const DateTime&) const = default;

private:
    int64_t secs_ = 0;
    int16_t ms_ = 0;
};

bool isLeapYear(int y);
int daysInMonth(int y, int m);

} // namespace ocnp

/*
 * A DateTime counts seconds from 1899-12-30 00:00 (kEpochDays days from 1970-01-01), plus
 * milliseconds. Calendar dates become day counts and back through two helpers that work on years
 * starting in March. floorDiv splits the seconds into day and time, so a time before day zero
 * falls on the previous day. Parsing, OLE doubles, formatting and weekday all go through that
 * count.
 */
#include "base/DateTime.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ocnp {

namespace {
// Days from 1970-01-01 to the civil date (proleptic Gregorian).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so one formula serves every month. 400
    // years are always 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    // The inverse of daysFromCivil: the same March-based eras, with the day of the era split into
    // year, day of year and month.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
constexpr int64_t kEpochDays = daysFromCivil(1899, 12, 30);

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Rounds toward minus infinity: floorDiv(-1, 86400) is -1, so one second before day zero is
    // 23:59:59 on 1899-12-29.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
} // namespace

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return (m == 2 && isLeapYear(y)) ? 29 : dm[m - 1];
}

std::optional<DateTime> DateTime::fromCivil(const CivilTime& c) {
    // Only years 100..9999 pass, and the day is checked against the month's real length, so
    // 2023-02-29 gives nullopt.
    if (c.year < 100 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > daysInMonth(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 ||
        c.second < 0 || c.second > 59) {
        return std::nullopt;
    }
    int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kEpochDays;
    return fromSerialSeconds(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second);
}

DateTime DateTime::fromCivilOrThrow(int y, int mo, int d, int h, int mi, int s) {
    auto r = fromCivil({y, mo, d, h, mi, s});
    if (!r) throw std::invalid_argument("fecha invalida");
    return *r;
}

std::optional<DateTime> DateTime::parseIso(const std::string& t) {
    // Fixed positions, digits only: sscanf would let signs and blanks through ("2024- 1-+1").
    auto num = [&](size_t pos, size_t len, int& out) {
        if (pos + len > t.size()) return false;
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // num checks its own bounds, so short text fails there before t[4] is read. The accepted
    // shapes are "YYYY-MM-DD", then ' ' or 'T' with "HH:MM", then ":SS", then '.' with one or more
    // digits.
    if (!num(0, 4, y) || t.size() < 10 || t[4] != '-' || !num(5, 2, mo) || t[7] != '-' || !num(8, 2, d))
        return std::nullopt;
    if (t.size() > 10) {
        if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
        if (!num(11, 2, h) || t.size() < 16 || t[13] != ':' || !num(14, 2, mi)) return std::nullopt;
        size_t pos = 16;
        if (t.size() > pos) {
            if (t[pos] != ':' || !num(pos + 1, 2, s)) return std::nullopt;
            pos += 3;
            if (t.size() > pos) {
                if (t[pos] != '.' || t.size() == pos + 1) return std::nullopt;
                for (size_t i = pos + 1; i < t.size(); ++i)
                    if (t[i] < '0' || t[i] > '9') return std::nullopt;
                // Only the first three decimals count, without rounding: ".5" is 500 ms and
                // ".12345" is 123.
                for (size_t i = pos + 1, scale = 100; i < t.size() && scale > 0; ++i, scale /= 10)
                    ms += (t[i] - '0') * static_cast<int>(scale);
            }
        }
    }
    // Text that matches the pattern but not the calendar, such as 2024-02-30 or hour 24, still
    // gives nullopt here.
    auto r = fromCivil({y, mo, d, h, mi, s});
    if (r) return r->withMillisecond(ms);
    return r;
}

DateTime DateTime::fromOleDate(double d) {
    // The suite's negative dates count days back but the time forward; only positive dates occur here.
    // Beyond the years 100..9999 there is no date (and the seconds would not fit).
    if (!std::isfinite(d) || d < -657435.0 || d >= 2958466.0) throw std::out_of_range("fecha fuera de rango");
    // Rounded to whole seconds: 1.25 is 108000 seconds, which is 06:00 on 1899-12-31.
    double secs = std::round(d * 86400.0);
    return fromSerialSeconds(static_cast<int64_t>(secs));
}

CivilTime DateTime::civil() const {
    int64_t days = floorDiv(secs_, 86400);
    // rem stays within 0..86399 even before day zero, because days was floored.
    int64_t rem = secs_ - days * 86400;
    CivilTime c;
    civilFromDays(days + kEpochDays, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>((rem % 3600) / 60);
    c.second = static_cast<int>(rem % 60);
    return c;
}

double DateTime::toOleDate() const {
    return (static_cast<double>(secs_) + ms_ / 1000.0) / 86400.0;
}

DateTime DateTime::date() const { return fromSerialSeconds(floorDiv(secs_, 86400) * 86400); }

int DateTime::weekday() const {
    int64_t days = floorDiv(secs_, 86400); // day zero was a Saturday
    int w = static_cast<int>(((days % 7) + 7) % 7);
    // Days 0 gives w 0 and returns 7. Days 1 (Sunday) returns 1. Days -1 (Friday) gives w 6 and
    // returns 6.
    return ((w + 6) % 7) + 1; // Saturday -> 7, Sunday -> 1
}

int DateTime::secondsOfDay() const { return static_cast<int>(secs_ - floorDiv(secs_, 86400) * 86400); }

std::string DateTime::toIso() const {
    CivilTime c = civil();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    if (ms_ == 0) return buf;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms_));
    return std::string(buf) + frac;
}

std::string DateTime::format(const std::string& p) const {
    CivilTime c = civil();
    std::string out;
    char buf[16];
    bool lastWasHour = false;
    // At each position the longer token is tried first ("yyyy" before "yy", "dd" before "d"), and
    // anything else is copied. 'h' and 'H' both give the 24-hour hour; a single "M", "y" or "s" is
    // copied as it is.
    for (size_t i = 0; i < p.size();) {
        auto starts = [&](const char* tok) { return p.compare(i, std::char_traits<char>::length(tok), tok) == 0; };
        auto put = [&](int v, int width) {
            std::snprintf(buf, sizeof buf, width == 2 ? "%02d" : (width == 4 ? "%04d" : "%d"), v);
            out += buf;
        };
        if (starts("yyyy")) { put(c.year, 4); i += 4; lastWasHour = false; }
        else if (starts("yy")) { put(c.year % 100, 2); i += 2; lastWasHour = false; }
        else if (starts("dd")) { put(c.day, 2); i += 2; lastWasHour = false; }
        else if (starts("d")) { put(c.day, 1); i += 1; lastWasHour = false; }
        else if (starts("hh") || starts("HH")) { put(c.hour, 2); i += 2; lastWasHour = true; }
        else if (starts("h") || starts("H")) { put(c.hour, 1); i += 1; lastWasHour = true; }
        else if (starts("nn")) { put(c.minute, 2); i += 2; lastWasHour = false; }
        else if (starts("ss")) { put(c.second, 2); i += 2; lastWasHour = false; }
        else if (starts("mm") || starts("MM")) {
            // "mm" means minutes right after an hour token, with only ':' between (':' keeps
            // lastWasHour), or when ":ss" follows; otherwise it means the month. "hh:mm" and
            // "mm:ss" give minutes, and "dd/mm/yyyy" gives the month.
            bool minutes = lastWasHour || p.compare(i + 2, 3, ":ss") == 0;
            put(minutes ? c.minute : c.month, 2);
            i += 2;
            lastWasHour = false;
        } else if (starts("m")) { put(c.month, 1); i += 1; lastWasHour = false; }
        else {
            if (p[i] != ':') lastWasHour = false;
            out += p[i++];
        }
    }
    return out;
}

} // namespace ocnp

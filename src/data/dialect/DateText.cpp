/*
 * Turns date texts into DateTime values and tests whether a text has the shape of a numeric date.
 * parseAnyDate trims the text and tries three readings in turn: ISO through DateTime::parseIso,
 * then exactly eight digits as yyyymmdd, then parseDayMonthYear. The day/month/year reader walks
 * one shared position through the text with readNumber and rejects anything left over. Whether day
 * and month values exist is left to DateTime::fromCivil. looksLikeNumericDate checks only the
 * shape and reads no values.
 */
#include "data/dialect/DateText.h"

#include "base/AsciiText.h"

#include <cctype>

namespace ocnp::data::dialect {

namespace {

// Reads 1..maxDigits digits at pos; -1 when there is none.
int readNumber(const std::string& t, size_t& pos, int maxDigits) {
    // Stops after maxDigits even when more digits follow: "123" with maxDigits 2 gives 12 and
    // leaves pos on '3', which the caller then rejects because it expects a separator there.
    int value = 0, digits = 0;
    while (pos < t.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(t[pos]))) {
        value = value * 10 + (t[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits == 0 ? -1 : value;
}

} // namespace

// Day and month take one or two digits, the year exactly four, the hour one or two, minutes and
// seconds exactly two; "5.3.2026 9:07" gives a=5, b=3, year 2026, 9:07.
std::optional<DateTime> parseDayMonthYear(const std::string& t, bool monthFirst) {
    size_t pos = 0;
    const int a = readNumber(t, pos, 2);
    if (a < 0 || pos >= t.size()) return std::nullopt;
    const char sep = t[pos];
    if (sep != '/' && sep != '-' && sep != '.') return std::nullopt;
    ++pos;
    const int b = readNumber(t, pos, 2);
    // The second separator must match the first, so "1/2-2026" is refused.
    if (b < 0 || pos >= t.size() || t[pos] != sep) return std::nullopt;
    ++pos;
    const size_t yearStart = pos;
    const int year = readNumber(t, pos, 4);
    // Counting the digits read makes "1/2/26" fail here: readNumber stops after two digits.
    if (year < 0 || pos - yearStart != 4) return std::nullopt;
    CivilTime c;
    c.year = year;
    c.day = monthFirst ? b : a;
    c.month = monthFirst ? a : b;
    // The time is optional; whatever follows the year must start with a blank, and several blanks
    // are accepted.
    if (pos < t.size()) {
        if (t[pos] != ' ') return std::nullopt;
        while (pos < t.size() && t[pos] == ' ')
            ++pos;
        c.hour = readNumber(t, pos, 2);
        if (c.hour < 0 || pos >= t.size() || t[pos] != ':') return std::nullopt;
        ++pos;
        const size_t minuteStart = pos;
        c.minute = readNumber(t, pos, 2);
        if (c.minute < 0 || pos - minuteStart != 2) return std::nullopt;
        if (pos < t.size() && t[pos] == ':') {
            ++pos;
            const size_t secondStart = pos;
            c.second = readNumber(t, pos, 2);
            if (c.second < 0 || pos - secondStart != 2) return std::nullopt;
            if (pos < t.size() && t[pos] == '.') {
                ++pos;
                // A fraction of up to seven digits is read only to be skipped; an eighth digit is
                // left unread, so the end check below refuses the text.
                if (readNumber(t, pos, 7) < 0) return std::nullopt;
            }
        }
        // This end check runs only when a time was read; without one, the year check has already
        // ensured the text ended there.
        if (pos != t.size()) return std::nullopt;
    }
    // Without a time part, hour, minute and second keep whatever CivilTime starts them at.
    return DateTime::fromCivil(c);
}

std::optional<DateTime> parseAnyDate(const std::string& text, bool monthFirst) {
    const std::string t = trimSpaces(text);
    // ISO comes first, so "2026-01-02" is read as year-month-day; the day/month/year reader would
    // refuse it anyway, since "20" is followed by '2' and not by a separator.
    if (auto iso = DateTime::parseIso(t)) return iso;
    // Only exactly eight digits count: "20260102" gives year 2026, month 1, day 2. std::stoi
    // cannot fail here because every character was checked to be a digit.
    if (t.size() == 8) {
        bool digits = true;
        for (char ch : t)
            digits = digits && std::isdigit(static_cast<unsigned char>(ch));
        if (digits) {
            CivilTime c;
            c.year = std::stoi(t.substr(0, 4));
            c.month = std::stoi(t.substr(4, 2));
            c.day = std::stoi(t.substr(6, 2));
            return DateTime::fromCivil(c);
        }
    }
    return parseDayMonthYear(t, monthFirst);
}

// Unlike parseDayMonthYear, each number may have any length and the two separators may differ, so
// "1/2-3" and "99/99/99999" both pass. After the third number only the end of the text or a blank
// is accepted.
bool looksLikeNumericDate(const std::string& v) {
    size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        const size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
            ++i;
        if (i == start) return false;
        if (part < 2) {
            if (i >= v.size() || (v[i] != '/' && v[i] != '-' && v[i] != '.')) return false;
            ++i;
        }
    }
    return i == v.size() || v[i] == ' ';
}

} // namespace ocnp::data::dialect

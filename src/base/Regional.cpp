/*
 * Reads the workstation's regional formats and keeps one process-wide copy of them, then reads and
 * writes short dates in that order. fromLocale starts from the struct's defaults and overrides
 * only the fields the system states plainly, on Windows from the user's regional settings and
 * elsewhere from the process locale. current() builds the shared copy on first use, and set() or
 * reset() replace it. parseDate and shortDate both follow the instance's dateOrder and dateSep.
 */
#include "base/Regional.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace ocnp {

namespace {
Regional* g_regional = nullptr;

// True only for a string of exactly one character that is ASCII and not a digit; a null pointer or
// an empty string gives false.
bool isOneAsciiChar(const char* s) {
    return s && s[0] && !s[1] && static_cast<unsigned char>(s[0]) < 0x80 && !(s[0] >= '0' && s[0] <= '9');
}
} // namespace

#ifdef _WIN32
namespace {
// One of the user's regional settings as UTF-8, "" when the system has none.
std::string localeInfo(LCTYPE what) {
    // The count returned includes the terminating null, hence i + 1 < n; a failed call returns 0
    // and yields "". Each wide character is narrowed on its own, and non-ASCII ones become 0x7f.
    wchar_t buf[100] = {};
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buf, 100);
    std::string out;
    for (int i = 0; i + 1 < n; ++i)
        out += buf[i] < 0x80 ? static_cast<char>(buf[i]) : '\x7f';
    return out;
}
} // namespace

// Windows keeps the user's regional settings itself (Control Panel, Region): read them from there.
Regional Regional::fromLocale() {
    Regional r;
    const std::string dec = localeInfo(LOCALE_SDECIMAL), group = localeInfo(LOCALE_STHOUSAND);
    if (isOneAsciiChar(dec.c_str())) r.decimalSep = dec[0];
    // A grouping separator equal to the decimal one, or one not usable as a char, is replaced by
    // the other of ',' and '.'.
    if (isOneAsciiChar(group.c_str()) && group[0] != r.decimalSep)
        r.groupSep = group[0];
    else
        r.groupSep = r.decimalSep == ',' ? '.' : ',';
    const std::string digits = localeInfo(LOCALE_ICURRDIGITS);
    // Only a single digit from 0 to 4 is taken; anything else keeps the default of 2.
    if (digits.size() == 1 && digits[0] >= '0' && digits[0] <= '4') r.currencyDigits = digits[0] - '0';
    // The short date picture: "dd/MM/yyyy", "M/d/yyyy", "yyyy-MM-dd", ...
    const std::string fmt = localeInfo(LOCALE_SSHORTDATE);
    // The first 'd', 'M' and 'y' of the picture decide the order: "dd/MM/yyyy" gives 0, 3, 6 →
    // DMY, "M/d/yyyy" gives m=0 < d=2 → MDY, and "yyyy-MM-dd" → YMD. When any of the three is
    // missing, the default order stays.
    const size_t d = fmt.find('d'), m = fmt.find('M'), y = fmt.find('y');
    if (d != std::string::npos && m != std::string::npos && y != std::string::npos) {
        if (y < m && y < d)
            r.dateOrder = DateOrder::YMD;
        else if (m < d)
            r.dateOrder = DateOrder::MDY;
        else
            r.dateOrder = DateOrder::DMY;
    }
    for (char c : fmt)
        if (c == '/' || c == '-' || c == '.') {
            r.dateSep = c;
            break;
        }
    // Number formatting everywhere else in the program stays locale-free.
    std::setlocale(LC_NUMERIC, "C");
    return r;
}
#else
namespace {
bool isPlainLocale(const char* name) {
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}
} // namespace

Regional Regional::fromLocale() {
    Regional r;
    // Adopts the environment's locale for every category, so the LC_NUMERIC and LC_TIME names
    // queried next are the user's.
    std::setlocale(LC_ALL, "");
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!isPlainLocale(numeric)) {
        const lconv* lc = std::localeconv();
        // Separators that are not one plain character (the narrow no-break space of some locales is three
        // UTF-8 bytes) cannot be typed or read as a char: keep the usual pair instead.
        if (isOneAsciiChar(lc->decimal_point)) r.decimalSep = lc->decimal_point[0];
        if (isOneAsciiChar(lc->thousands_sep) && lc->thousands_sep[0] != r.decimalSep)
            r.groupSep = lc->thousands_sep[0];
        else
            r.groupSep = r.decimalSep == ',' ? '.' : ',';
        // Outside 0..4, which includes the CHAR_MAX that localeconv uses for "not available", the
        // default stays.
        if (lc->frac_digits >= 0 && lc->frac_digits <= 4) r.currencyDigits = lc->frac_digits;
    }
    const char* timeLoc = std::setlocale(LC_TIME, nullptr);
    if (!isPlainLocale(timeLoc)) {
        std::string fmt = nl_langinfo(D_FMT);
        // "%d/%m/%Y" gives d=0, m=3, y=7 → DMY, and "%m/%d/%y" gives MDY.
        size_t d = fmt.find("%d"), m = fmt.find("%m"), y = fmt.find_first_of("yY");
        if (d != std::string::npos && m != std::string::npos && y != std::string::npos) {
            if (y < m && y < d) r.dateOrder = DateOrder::YMD;
            else if (m < d) r.dateOrder = DateOrder::MDY;
            else r.dateOrder = DateOrder::DMY;
        }
        for (char c : fmt)
            if (c == '/' || c == '-' || c == '.') {
                r.dateSep = c;
                break;
            }
    }
    // Number formatting everywhere else in the program stays locale-free.
    std::setlocale(LC_NUMERIC, "C");
    return r;
}
#endif

const Regional& Regional::current() {
    // Built lazily on the first call and never freed; later calls return the same object.
    if (!g_regional) g_regional = new Regional(fromLocale());
    return *g_regional;
}

void Regional::set(const Regional& r) {
    if (!g_regional) g_regional = new Regional(r);
    else *g_regional = r;
}

void Regional::reset() { set(fromLocale()); }

std::optional<DateTime> Regional::parseDate(const std::string& textIn) const {
    std::string text = textIn;
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Leading and trailing blanks are trimmed first. Empty text, or text over 40 characters, is
    // rejected before any parsing.
    if (text.empty() || text.size() > 40) return std::nullopt;
    if (auto iso = DateTime::parseIso(text)) return iso;

    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    size_t i = 0;
    char sep = 0;
    for (int k = 0; k < 3; ++k) {
        // Each group takes at most 5 digits. A sixth digit is then read where a separator must
        // stand, so "123456/1/1" is rejected.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && lens[k] < 5) {
            parts[k] = parts[k] * 10 + (text[i] - '0');
            ++lens[k];
            ++i;
        }
        if (lens[k] == 0) return std::nullopt;
        if (k < 2) {
            if (i >= text.size()) return std::nullopt;
            char c = text[i];
            if (c != '/' && c != '-' && c != '.') return std::nullopt;
            // Both separators must match: "5/3-24" is rejected.
            if (sep && c != sep) return std::nullopt;
            sep = c;
            ++i;
        }
    }
    int h = 0, mi = 0, s = 0;
    if (i < text.size()) {
        if (text[i] != ' ') return std::nullopt;
        while (i < text.size() && text[i] == ' ') ++i;
        int n = 0;
        // The time must follow at least one blank and has the form hh:mm with an optional :ss.
        // Anything left after it rejects the whole text.
        int got = std::sscanf(text.c_str() + i, "%2d:%2d%n", &h, &mi, &n);
        if (got != 2) return std::nullopt;
        i += static_cast<size_t>(n);
        if (i < text.size()) {
            int n2 = 0;
            if (std::sscanf(text.c_str() + i, ":%2d%n", &s, &n2) != 1) return std::nullopt;
            i += static_cast<size_t>(n2);
        }
        if (i != text.size()) return std::nullopt;
    }
    int y, m, d, ylen;
    switch (dateOrder) {
    case DateOrder::DMY: d = parts[0]; m = parts[1]; y = parts[2]; ylen = lens[2]; break;
    case DateOrder::MDY: m = parts[0]; d = parts[1]; y = parts[2]; ylen = lens[2]; break;
    default: y = parts[0]; m = parts[1]; d = parts[2]; ylen = lens[0]; break;
    }
    // "5/3/24" in DMY gives d=5, m=3, y=24 → 2024, and "…/95" gives 1995. Three-digit years are
    // refused, and years of four or five digits stand as typed.
    if (ylen <= 2) y += (y < 30) ? 2000 : 1900; // two-digit years: 00-29 this century
    else if (ylen == 3) return std::nullopt;
    return DateTime::fromCivil({y, m, d, h, mi, s});
}

std::string Regional::shortDate(const DateTime& dt) const {
    CivilTime c = dt.civil();
    char buf[16];
    switch (dateOrder) {
    // In DMY with '/', 5 March 2024 becomes "05/03/2024". snprintf keeps the output within the
    // 16-byte buffer.
    case DateOrder::DMY: std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", c.day, dateSep, c.month, dateSep, c.year); break;
    case DateOrder::MDY: std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", c.month, dateSep, c.day, dateSep, c.year); break;
    default: std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", c.year, dateSep, c.month, dateSep, c.day); break;
    }
    return buf;
}

} // namespace ocnp

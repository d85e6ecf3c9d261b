// The SQL Server functions the system's statements call, as SQLite functions. Dates are the ISO texts
// "YYYY-MM-DD HH:MM:SS" the embedded engine stores; texts compare ignoring case as the suite's
// databases do.
#include "base/AsciiText.h"
#include "base/Clock.h"
#include "data/dialect/DateText.h"
#include "data/dialect/TsqlToSqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ocnp::data::dialect {

namespace {

// Each builder checks this cap before allocating, so a huge count fails with SQLite's too-big
// error instead of building the text. SPACE and REPLICATE use it that way, and ocnp_text pads only
// up to this length.
constexpr long long kMaxResultChars = 10'000'000; // SPACE / REPLICATE / STR never build more

// ---------------------------------------------------------------------------------------------------------
// Values

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}
// Only the INTEGER and FLOAT storage classes count, so a text holding digits such as '12' is not
// numeric here. fnAdd relies on that to choose between joining and adding.
bool isNumeric(sqlite3_value* v) {
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// A whole value under 1e15 prints with no decimal point (3.0 gives "3"). Anything else, including
// infinity, NaN and 1e15 itself, goes through %.15g, so 2.5 gives "2.5" and 1e15 gives "1e+15".
std::string formatReal(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Integers print in decimal, floats through formatReal and NULL as an empty text. Text and blob
// values are copied by their byte count, so a NUL byte inside them is kept.
std::string textOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return formatReal(sqlite3_value_double(v));
    case SQLITE_NULL:
        return {};
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return p ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
    }
    }
}

// One parsed number: isInt tells whether i or d holds it, and real() gives a double in either
// case.
struct Number {
    bool isInt = true;
    long long i = 0;
    double d = 0;
    double real() const { return isInt ? static_cast<double>(i) : d; }
};

// SQL Server's reading of a text as a number: blanks around it, a sign, digits, a decimal point and an
// exponent; an empty text is 0.
std::optional<Number> parseNumber(const std::string& text) {
    // Only spaces and tabs are trimmed from both ends before the text is checked.
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    const std::string t = text.substr(b, e - b);
    // An empty or all-blank text reads as the integer 0, not as a failure.
    if (t.empty()) return Number{};
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    // The count includes the digits on both sides of the point, so "5." and ".5" are accepted and
    // a lone "." or "-" is refused below.
    size_t digits = 0;
    bool integral = true;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        integral = false;
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    // An exponent needs at least one digit, so "1e" and "1e+" fail. Any exponent makes the value a
    // double even when it looks whole ("1e3").
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i, ++exp;
        if (exp == 0) return std::nullopt;
    }
    // Anything left over, such as "12abc" or an inner blank, refuses the whole text.
    if (i != t.size()) return std::nullopt;
    Number n;
    // A whole text is first read as a long long. If strtoll reports ERANGE, it falls through and
    // becomes a double, so a 20-digit text yields a real value instead of failing.
    if (integral) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        if (errno == 0) {
            n.i = v;
            return n;
        }
    }
    n.isInt = false;
    n.d = std::strtod(t.c_str(), nullptr);
    return n;
}

// NULL gives nullopt. Text and blob values are read with parseNumber, so for those nullopt means a
// text that is not a number.
std::optional<Number> numberOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return Number{true, sqlite3_value_int64(v), 0};
    case SQLITE_FLOAT:
        return Number{false, 0, sqlite3_value_double(v)};
    case SQLITE_NULL:
        return std::nullopt;
    default:
        return parseNumber(textOf(v));
    }
}

// The message holds the offending text in both languages. A length of -1 lets SQLite read it up to
// its NUL.
void conversionError(sqlite3_context* ctx, const std::string& text, const char* type) {
    const std::string msg = "Error de conversion del valor '" + text + "' a " + type +
                            " / Conversion failed when converting the value '" + text + "' to " + type;
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so s may be a temporary.
void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
// Keeps an integer result as SQLite INTEGER, so whole values do not turn into floats.
void resultNumber(sqlite3_context* ctx, const Number& n) {
    if (n.isInt)
        sqlite3_result_int64(ctx, n.i);
    else
        sqlite3_result_double(ctx, n.d);
}

// Rounds to n decimals (negative n: tens, hundreds, ...), halves away from zero, as SQL Server rounds
// its decimals. The product is first snapped to 15 significant digits so that 2.675 rounds up.
double roundDecimal(double x, int n, bool truncate) {
    // Infinity and NaN pass through unchanged. n is clamped to plus or minus 18 to keep the power
    // of ten finite. Worked case: x=2.675, n=2 gives scaled 267.49999999999997, which %.15g
    // rewrites as 267.5; that rounds to 268, giving 2.68. With n=-2, 1250 becomes 12.5, then 13,
    // then 1300.
    if (!std::isfinite(x)) return x;
    n = std::max(-18, std::min(n, 18));
    const double scale = std::pow(10.0, std::abs(n));
    double scaled = n >= 0 ? x * scale : x / scale;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", scaled);
    scaled = std::strtod(buf, nullptr);
    const double r = truncate ? std::trunc(scaled) : std::round(scaled);
    return n >= 0 ? r / scale : r * scale;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8 characters

std::vector<std::string> characters(const std::string& s) {
    // Splits a UTF-8 text into one string per character, sized by its lead byte. A lead byte with
    // too few bytes after it, or a broken continuation byte, becomes a one-byte piece, so every
    // byte lands in exactly one piece and joining the pieces gives back the input.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > s.size()) len = 1;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// Upper or lower case of one character: ASCII and the letters of code page 1252 (á, ñ, ü, š, œ, ž, ÿ, ...),
// the code page of the collation SQL Server announces.
std::string changeCase(const std::string& ch, bool upper) {
    // A one-byte piece changes only for ASCII letters. A stray byte of 0x80 or above comes back
    // unchanged.
    if (ch.size() == 1) {
        char c = ch[0];
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return std::string(1, c);
    }
    // Three- and four-byte characters lie outside code page 1252's letters and come back
    // unchanged.
    if (ch.size() != 2) return ch;
    unsigned cp =
        ((static_cast<unsigned char>(ch[0]) & 0x1Fu) << 6) | (static_cast<unsigned char>(ch[1]) & 0x3Fu);
    // The pairs outside Latin-1 that code page 1252 holds: Š š, Œ œ, Ž ž, Ÿ ÿ.
    static const unsigned pairs[][2] = {{0x160, 0x161}, {0x152, 0x153}, {0x17D, 0x17E}, {0x178, 0xFF}};
    // The pair table is checked first because its letters lie outside the Latin-1 ranges tested
    // below; lower-case 0xFF, for instance, sits above 0xFE.
    bool changed = false;
    for (const auto& p : pairs) {
        if (upper && cp == p[1]) {
            cp = p[0];
            changed = true;
            break;
        }
        if (!upper && cp == p[0]) {
            cp = p[1];
            changed = true;
            break;
        }
    }
    if (!changed) {
        // In Latin-1, lower-case letters 0xE0..0xFE map to upper-case 0xC0..0xDE by 0x20. Each
        // range has one excluded code point that stays as it is. Anything else returns the input
        // untouched.
        if (upper && cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
            cp -= 0x20;
        else if (!upper && cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)
            cp += 0x20;
        else
            return ch;
    }
    // Every mapped code point is below 0x800, so two bytes always suffice to re-encode it.
    std::string out(2, '\0');
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return out;
}
std::string caseOf(const std::string& s, bool upper) {
    std::string out;
    for (const auto& ch : characters(s))
        out += changeCase(ch, upper);
    return out;
}
// Lower-cases each character so that CHARINDEX and REPLACE can compare pieces by plain string
// equality.
std::vector<std::string> foldedCharacters(const std::string& s) {
    auto chars = characters(s);
    for (auto& c : chars)
        c = changeCase(c, false);
    return chars;
}
// Joins pieces from..to-1, clipped to the vector. When from is not below to, the result is empty.
std::string joinChars(const std::vector<std::string>& chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i)
        out += chars[i];
    return out;
}
// Position (0-based) of needle in hay at or after start, ignoring case; npos when absent.
size_t findFolded(const std::vector<std::string>& hay, const std::vector<std::string>& needle, size_t start) {
    // An empty needle, or one longer than the text, is never found.
    if (needle.empty() || needle.size() > hay.size()) return std::string::npos;
    // Compares whole characters, not bytes, so a match cannot start inside a multi-byte character.
    for (size_t i = start; i + needle.size() <= hay.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < needle.size() && same; ++k)
            same = hay[i + k] == needle[k];
        if (same) return i;
    }
    return std::string::npos;
}

// ---------------------------------------------------------------------------------------------------------
// Dates

// SQL Server reads a number as days since 1 January 1900.
std::optional<DateTime> dateOf(sqlite3_value* v, bool monthFirst = false) {
    // A number counts as days from 1900-01-01, fractions included. For example, 1.5 gives
    // 1900-01-02 12:00:00.
    if (isNumeric(v)) {
        static const DateTime base = DateTime::fromCivilOrThrow(1900, 1, 1);
        const double days = sqlite3_value_double(v);
        // Infinities and magnitudes over 3e6 days are refused before the conversion to seconds.
        if (!std::isfinite(days) || std::fabs(days) > 3e6) return std::nullopt;
        auto secs = static_cast<int64_t>(std::llround(days * 86400.0));
        return base.addSeconds(secs);
    }
    // A text is handed to parseAnyDate, with monthFirst choosing the order of day and month.
    return parseAnyDate(textOf(v), monthFirst);
}

void dateError(sqlite3_context* ctx) {
    sqlite3_result_error(ctx,
                         "Error de conversion de fecha / Conversion failed when converting date and/or time "
                         "from character string",
                         -1);
}

enum class DatePart { Year, Quarter, Month, DayOfYear, Day, Week, Weekday, Hour, Minute, Second, Unknown };

// Matching ignores ASCII case. The single letters follow the list: "y" is day of year, "w" is
// weekday and "m" is month. Any other name is Unknown, and each caller reports that as an error.
DatePart datePartOf(sqlite3_value* v) {
    const std::string p = lowerAscii(textOf(v));
    if (p == "year" || p == "yy" || p == "yyyy") return DatePart::Year;
    if (p == "quarter" || p == "qq" || p == "q") return DatePart::Quarter;
    if (p == "month" || p == "mm" || p == "m") return DatePart::Month;
    if (p == "dayofyear" || p == "dy" || p == "y") return DatePart::DayOfYear;
    if (p == "day" || p == "dd" || p == "d") return DatePart::Day;
    if (p == "week" || p == "wk" || p == "ww") return DatePart::Week;
    if (p == "weekday" || p == "dw" || p == "w") return DatePart::Weekday;
    if (p == "hour" || p == "hh") return DatePart::Hour;
    if (p == "minute" || p == "mi" || p == "n") return DatePart::Minute;
    if (p == "second" || p == "ss" || p == "s") return DatePart::Second;
    return DatePart::Unknown;
}

// Whole days of the date part's serial seconds, used wherever two dates are compared by calendar
// day.
int64_t dayNumber(const DateTime& d) {
    return d.date().serialSeconds() / 86400;
}
// Counts from 1, so 1 January gives 1 and 31 December of a leap year gives 366.
int dayOfYear(const DateTime& d) {
    const CivilTime c = d.civil();
    return static_cast<int>(dayNumber(d) - dayNumber(DateTime::fromCivilOrThrow(c.year, 1, 1))) + 1;
}

// Two digits with a leading zero. It also serves the two-digit year, so 2024 % 100 gives "24" and
// 2005 gives "05".
std::string pad2(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// CONVERT(varchar, date, style) for the styles the suite uses; empty when the style is not a date style.
std::string formatDateStyle(const DateTime& d, long long style) {
    // Styles below 100 write a two-digit year and their 100-plus twins a four-digit one. For 7
    // March 2024, style 103 gives "07/03/2024", style 1 gives "03/07/24" and style 112 gives
    // "20240307".
    const CivilTime c = d.civil();
    const std::string dd = pad2(c.day), mm = pad2(c.month), yy = pad2(c.year % 100),
                      yyyy = std::to_string(c.year);
    const std::string time = pad2(c.hour) + ":" + pad2(c.minute) + ":" + pad2(c.second);
    switch (style) {
    case 1:
        return mm + "/" + dd + "/" + yy;
    case 101:
        return mm + "/" + dd + "/" + yyyy;
    case 3:
        return dd + "/" + mm + "/" + yy;
    case 103:
        return dd + "/" + mm + "/" + yyyy;
    case 4:
        return dd + "." + mm + "." + yy;
    case 104:
        return dd + "." + mm + "." + yyyy;
    case 5:
        return dd + "-" + mm + "-" + yy;
    case 105:
        return dd + "-" + mm + "-" + yyyy;
    case 10:
        return mm + "-" + dd + "-" + yy;
    case 110:
        return mm + "-" + dd + "-" + yyyy;
    case 11:
        return yy + "/" + mm + "/" + dd;
    case 111:
        return yyyy + "/" + mm + "/" + dd;
    case 12:
        return yy + mm + dd;
    case 112:
        return yyyy + mm + dd;
    case 8:
    case 108:
        return time;
    case 20:
    case 120:
        return yyyy + "-" + mm + "-" + dd + " " + time;
    case 21:
    case 121:
        // Style 121 always shows the milliseconds as ".000".
        return yyyy + "-" + mm + "-" + dd + " " + time + ".000";
    case 23:
        return yyyy + "-" + mm + "-" + dd;
    case 126:
        return yyyy + "-" + mm + "-" + dd + "T" + time;
    default:
        // An empty result tells fnToText to keep the value's own text.
        return {};
    }
}

// Counts months in one total so that a year boundary is crossed by plain division. For example,
// 2024-01-31 plus 1 gives total 2024*12+1, which is February 2024. The day is then clipped from 31
// to 29.
DateTime addMonths(const DateTime& d, long long months) {
    CivilTime c = d.civil();
    long long total = static_cast<long long>(c.year) * 12 + (c.month - 1) + months;
    c.year = static_cast<int>(total / 12);
    c.month = static_cast<int>(total % 12) + 1;
    c.day = std::min(c.day, daysInMonth(c.year, c.month));
    auto r = DateTime::fromCivil(c);
    // If the civil time cannot be built, the original date comes back unchanged.
    return r ? *r : d;
}

// ---------------------------------------------------------------------------------------------------------
// The functions

void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    // Local time comes from clock(), written as ISO text, the same form the stored dates use.
    resultText(ctx, clock().now().toIso());
}

// UTC is read from the system clock directly, not through clock(), and formatted in the same
// "YYYY-MM-DD HH:MM:SS" layout.
void fnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    resultText(ctx, buf);
}

// Field 0 gives the year, 1 the month and any other value the day. NULL gives NULL, and an
// unreadable date is an error.
template <int Field> void fnDateField(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    auto d = dateOf(argv[0]);
    if (!d) return dateError(ctx);
    const CivilTime c = d->civil();
    sqlite3_result_int(ctx, Field == 0 ? c.year : Field == 1 ? c.month : c.day);
}

// Only trailing spaces are dropped, and characters rather than bytes are counted. So 'ab  ' gives
// 2, '  ab' gives 4 and 'ñ' gives 1.
void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    std::string s = textOf(argv[0]);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    sqlite3_result_int64(ctx, static_cast<long long>(characters(s).size()));
}

// Returns the chosen argument as it is, keeping its own storage class.
void fnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, isNull(argv[0]) ? argv[1] : argv[0]);
}

// A NULL in any argument, including the optional start, gives NULL.
void fnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (isNull(argv[i])) return sqlite3_result_null(ctx);
    }
    const auto needle = foldedCharacters(textOf(argv[0]));
    const auto hay = foldedCharacters(textOf(argv[1]));
    // A start below 1 counts as 1. A start past the last character, or an empty needle, gives 0.
    long long start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1) start = 1;
    if (needle.empty() || static_cast<size_t>(start) > hay.size()) return sqlite3_result_int(ctx, 0);
    const size_t at = findFolded(hay, needle, static_cast<size_t>(start - 1));
    // The result counts from 1. For example, CHARINDEX('b', 'ABC') finds folded 'b' at index 1 and
    // returns 2.
    sqlite3_result_int64(ctx, at == std::string::npos ? 0 : static_cast<long long>(at) + 1);
}

// Only spaces are trimmed, not tabs. An all-blank text becomes empty both ways: for RTRIM,
// find_last_not_of gives npos, and npos + 1 wraps to 0.
template <bool Left> void fnTrim(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    std::string s = textOf(argv[0]);
    if (Left)
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    else
        s.erase(s.find_last_not_of(' ') + 1);
    resultText(ctx, s);
}

template <bool Upper> void fnCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    resultText(ctx, caseOf(textOf(argv[0]), Upper));
}

void fnSubstring(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1]) || isNull(argv[2])) return sqlite3_result_null(ctx);
    const long long start = sqlite3_value_int64(argv[1]);
    const long long len = sqlite3_value_int64(argv[2]);
    // A negative length is an error, but a start at or below 0 still counts the characters before
    // position 1.
    if (len < 0) {
        return sqlite3_result_error(
            ctx, "Longitud negativa en SUBSTRING / Invalid length passed to SUBSTRING", -1);
    }
    const auto chars = characters(textOf(argv[0]));
    // Characters start .. start+len-1, counted from 1, clipped to the text.
    const long long from = std::max(1LL, start);
    // The end is exclusive. The guard keeps start + len from overflowing. Example:
    // SUBSTRING('abcdef', 0, 3) gives from 1 and to 3, so only "ab" comes back.
    const long long to = (start > std::numeric_limits<long long>::max() - len)
                             ? std::numeric_limits<long long>::max()
                             : start + len; // exclusive
    // The result is empty when the range ends before it starts or begins past the text.
    if (to <= from || from > static_cast<long long>(chars.size())) return resultText(ctx, "");
    resultText(ctx, joinChars(chars, static_cast<size_t>(from - 1),
                              static_cast<size_t>(
                                  std::min<long long>(to - 1, static_cast<long long>(chars.size())))));
}

// A negative count is an error. A count above the length takes the whole text. For example,
// RIGHT('abcde', 2) takes characters 4 and 5, "de".
template <bool Left> void fnLeftRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[1]);
    if (n < 0) {
        return sqlite3_result_error(
            ctx, "Longitud negativa en LEFT/RIGHT / Invalid length passed to LEFT/RIGHT", -1);
    }
    const auto chars = characters(textOf(argv[0]));
    const size_t take = static_cast<size_t>(std::min<long long>(n, static_cast<long long>(chars.size())));
    resultText(ctx, Left ? joinChars(chars, 0, take) : joinChars(chars, chars.size() - take, chars.size()));
}

// Searches a lower-cased copy but copies from the original, so the unmatched parts keep their case
// and the replacement goes in exactly as written.
void fnReplace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1]) || isNull(argv[2])) return sqlite3_result_null(ctx);
    const auto chars = characters(textOf(argv[0]));
    auto folded = chars;
    for (auto& c : folded)
        c = changeCase(c, false);
    const auto needle = foldedCharacters(textOf(argv[1]));
    const std::string with = textOf(argv[2]);
    // An empty pattern returns the text unchanged instead of matching everywhere.
    if (needle.empty()) return resultText(ctx, textOf(argv[0]));
    std::string out;
    size_t i = 0;
    while (i < chars.size()) {
        const size_t at = findFolded(folded, needle, i);
        if (at == std::string::npos) break;
        out += joinChars(chars, i, at) + with;
        // The search resumes after the match, so matches never overlap. REPLACE('aaa', 'aa', 'x')
        // gives "xa".
        i = at + needle.size();
    }
    out += joinChars(chars, i, chars.size());
    resultText(ctx, out);
}

void fnAbs(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    auto n = numberOf(argv[0]);
    if (!n) return conversionError(ctx, textOf(argv[0]), "numero");
    // The smallest long long has no positive counterpart, so that value and every real value take
    // the absolute value as a double.
    if (n->isInt && n->i != std::numeric_limits<long long>::min())
        n->i = std::llabs(n->i);
    else
        n = Number{false, 0, std::fabs(n->real())};
    resultNumber(ctx, *n);
}

void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (isNull(argv[0]) || (argc > 1 && isNull(argv[1]))) return sqlite3_result_null(ctx);
    auto n = numberOf(argv[0]);
    if (!n) return conversionError(ctx, textOf(argv[0]), "numero");
    // Places are clamped to plus or minus 38 here, and roundDecimal narrows them again to 18.
    const int places = argc > 1 ? static_cast<int>(std::max<long long>(
                                      -38, std::min<long long>(38, sqlite3_value_int64(argv[1]))))
                                : 0;
    // A non-zero third argument truncates instead of rounding. A NULL third argument leaves
    // rounding on.
    const bool truncate = argc > 2 && !isNull(argv[2]) && sqlite3_value_int64(argv[2]) != 0;
    if (n->isInt) {
        // An integer rounded to zero or more places is unchanged. Negative places round it as a
        // double and come back as an integer while the result fits, so ROUND(1250, -2) gives 1300.
        if (places >= 0) return sqlite3_result_int64(ctx, n->i);
        const double r = roundDecimal(static_cast<double>(n->i), places, truncate);
        if (std::fabs(r) < 9e18) return sqlite3_result_int64(ctx, static_cast<long long>(r));
        return sqlite3_result_double(ctx, r);
    }
    sqlite3_result_double(ctx, roundDecimal(n->d, places, truncate));
}

// A negative count gives NULL rather than an error.
void fnSpace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[0]);
    if (n < 0) return sqlite3_result_null(ctx);
    if (n > kMaxResultChars) return sqlite3_result_error_toobig(ctx);
    resultText(ctx, std::string(static_cast<size_t>(n), ' '));
}

void fnReplicate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[1]);
    if (n < 0) return sqlite3_result_null(ctx);
    const std::string s = textOf(argv[0]);
    // The check divides instead of multiplying so that it cannot overflow. A 3-character text
    // repeated 4,000,000 times would be 12,000,000 characters, so it fails. An empty text gives an
    // empty result for any count.
    if (!s.empty() && n > kMaxResultChars / static_cast<long long>(s.size()))
        return sqlite3_result_error_toobig(ctx);
    std::string out;
    for (long long i = 0; i < n; ++i)
        out += s;
    resultText(ctx, out);
}

// STR(x [, length [, decimals]]): right-aligned in length (10) with decimals (0); fewer decimals when
// the figure does not fit, stars when even its whole part does not.
void fnStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (isNull(argv[i])) return sqlite3_result_null(ctx);
    }
    auto n = numberOf(argv[0]);
    if (!n) return conversionError(ctx, textOf(argv[0]), "float");
    const long long length = argc > 1 ? sqlite3_value_int64(argv[1]) : 10;
    long long decimals = argc > 2 ? sqlite3_value_int64(argv[2]) : 0;
    // A non-positive length, a length over 8000 or negative decimals give NULL. Decimals are then
    // capped at 16.
    if (length <= 0 || length > 8000 || decimals < 0) return sqlite3_result_null(ctx);
    decimals = std::min(decimals, 16LL);
    const double x = n->real();
    std::string s;
    // Retries with one fewer decimal until the figure fits. STR(123.456, 5, 2) first builds
    // "123.46" (6 characters), then "123.5", which fits.
    for (long long dec = decimals; dec >= 0; --dec) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(dec),
                      roundDecimal(x, static_cast<int>(dec), false));
        s = buf;
        if (static_cast<long long>(s.size()) <= length) break;
    }
    // If even zero decimals do not fit, the field is all stars. STR(123456, 3) gives "***".
    if (static_cast<long long>(s.size()) > length) s = std::string(static_cast<size_t>(length), '*');
    // Left-pads with spaces to exactly length characters.
    resultText(ctx, std::string(static_cast<size_t>(length) - s.size(), ' ') + s);
}

void fnNewId(sqlite3_context* ctx, int, sqlite3_value**) {
    // Each thread has its own generator, seeded once from random_device, so calls need no locking.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    const uint64_t a = gen(), b = gen();
    char buf[40];
    // The groups are 8-4-4-4-12 upper-case hex. The third group always starts with 4 and the
    // fourth with 8, 9, A or B, following the random-UUID layout.
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x4000),
                  static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    resultText(ctx, buf);
}

// Arguments are part, amount and date. A NULL amount or date gives NULL before the part is
// examined.
void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[1]) || isNull(argv[2])) return sqlite3_result_null(ctx);
    auto d = dateOf(argv[2]);
    if (!d) return dateError(ctx);
    auto amount = numberOf(argv[1]);
    if (!amount) return conversionError(ctx, textOf(argv[1]), "int");
    const double raw = amount->real();
    // Amounts that are not finite or exceed 1e9 in magnitude are reported as an overflow before
    // any arithmetic.
    if (!std::isfinite(raw) || std::fabs(raw) > 1e9) {
        return sqlite3_result_error(
            ctx, "Desbordamiento en DATEADD / Adding a value to a datetime column caused an overflow", -1);
    }
    // A fractional amount is truncated toward zero, so DATEADD(day, 1.9, d) adds one day and -1.9
    // subtracts one.
    const auto n = static_cast<long long>(std::trunc(raw));
    DateTime r = *d;
    switch (datePartOf(argv[0])) {
    case DatePart::Year:
        // Years and quarters go through addMonths, so adding a year to 2024-02-29 clips the result
        // to 2025-02-28.
        r = addMonths(*d, n * 12);
        break;
    case DatePart::Quarter:
        r = addMonths(*d, n * 3);
        break;
    case DatePart::Month:
        r = addMonths(*d, n);
        break;
    case DatePart::DayOfYear:
    case DatePart::Day:
    case DatePart::Weekday:
        r = d->addDays(n);
        break;
    case DatePart::Week:
        r = d->addDays(n * 7);
        break;
    case DatePart::Hour:
        r = d->addSeconds(n * 3600);
        break;
    case DatePart::Minute:
        r = d->addSeconds(n * 60);
        break;
    case DatePart::Second:
        r = d->addSeconds(n);
        break;
    case DatePart::Unknown:
        return sqlite3_result_error(ctx, "Parte de fecha no reconocida / Unknown date part in DATEADD", -1);
    }
    // Results outside years 100 to 9999 are refused as an overflow.
    if (r.civil().year < 100 || r.civil().year > 9999) {
        return sqlite3_result_error(
            ctx, "Desbordamiento en DATEADD / Adding a value to a datetime column caused an overflow", -1);
    }
    resultText(ctx, r.toIso());
}

// Counts the boundaries of the part crossed from a to b, as SQL Server does.
void fnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Boundaries are counted, not elapsed time. DATEDIFF(year, '2023-12-31', '2024-01-01') is 1,
    // while DATEDIFF(year, '2024-01-01', '2024-12-31') is 0.
    if (isNull(argv[1]) || isNull(argv[2])) return sqlite3_result_null(ctx);
    auto a = dateOf(argv[1]);
    auto b = dateOf(argv[2]);
    if (!a || !b) return dateError(ctx);
    const CivilTime ca = a->civil(), cb = b->civil();
    const int64_t sa = a->serialSeconds(), sb = b->serialSeconds();
    // floorDiv rounds toward negative infinity, so serial values before day zero still fall in the
    // right hour or week. floorDiv(-1, 7) is -1, where plain division would give 0.
    auto floorDiv = [](int64_t x, int64_t y) { return x / y - ((x % y != 0) && ((x < 0) != (y < 0))); };
    long long r = 0;
    switch (datePartOf(argv[0])) {
    case DatePart::Year:
        r = cb.year - ca.year;
        break;
    case DatePart::Quarter:
        r = (cb.year * 4 + (cb.month - 1) / 3) - (ca.year * 4 + (ca.month - 1) / 3);
        break;
    case DatePart::Month:
        r = (cb.year * 12 + cb.month) - (ca.year * 12 + ca.month);
        break;
    case DatePart::DayOfYear:
    case DatePart::Day:
    case DatePart::Weekday:
        r = dayNumber(*b) - dayNumber(*a);
        break;
    case DatePart::Week: // weeks start on Sunday; day zero (30/12/1899) is a Saturday
        r = floorDiv(dayNumber(*b) + 1, 7) - floorDiv(dayNumber(*a) + 1, 7);
        break;
    case DatePart::Hour:
        // From 10:59:59 to 11:00:00 counts one hour, because one hour boundary lies between them.
        r = floorDiv(sb, 3600) - floorDiv(sa, 3600);
        break;
    case DatePart::Minute:
        r = floorDiv(sb, 60) - floorDiv(sa, 60);
        break;
    case DatePart::Second:
        r = sb - sa;
        break;
    case DatePart::Unknown:
        return sqlite3_result_error(ctx, "Parte de fecha no reconocida / Unknown date part in DATEDIFF", -1);
    }
    sqlite3_result_int64(ctx, r);
}

void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[1])) return sqlite3_result_null(ctx);
    auto d = dateOf(argv[1]);
    if (!d) return dateError(ctx);
    const CivilTime c = d->civil();
    int r = 0;
    // DATEPART answers from the civil fields. Weekday comes from weekday(), where 1 is Sunday.
    switch (datePartOf(argv[0])) {
    case DatePart::Year:
        r = c.year;
        break;
    case DatePart::Quarter:
        r = (c.month - 1) / 3 + 1;
        break;
    case DatePart::Month:
        r = c.month;
        break;
    case DatePart::DayOfYear:
        r = dayOfYear(*d);
        break;
    case DatePart::Day:
        r = c.day;
        break;
    case DatePart::Week: {
        const int jan1Weekday = DateTime::fromCivilOrThrow(c.year, 1, 1).weekday(); // 1 = Sunday
        // Weeks begin on Sunday and week 1 holds 1 January. If 1 January is a Saturday (7), then 2
        // January gives (2+7-2)/7+1 = 2. If 1 January is a Sunday, then 8 January gives
        // (8+1-2)/7+1 = 2.
        r = (dayOfYear(*d) + jan1Weekday - 2) / 7 + 1;
        break;
    }
    case DatePart::Weekday:
        r = d->weekday();
        break;
    case DatePart::Hour:
        r = c.hour;
        break;
    case DatePart::Minute:
        r = c.minute;
        break;
    case DatePart::Second:
        r = c.second;
        break;
    case DatePart::Unknown:
        return sqlite3_result_error(ctx, "Parte de fecha no reconocida / Unknown date part in DATEPART", -1);
    }
    sqlite3_result_int(ctx, r);
}

// NULL gives 0 and a stored number gives 1. A text needs a non-blank character because parseNumber
// reads an empty text as 0.
void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_int(ctx, 0);
    if (isNumeric(argv[0])) return sqlite3_result_int(ctx, 1);
    const std::string t = textOf(argv[0]);
    sqlite3_result_int(ctx, t.find_first_not_of(' ') != std::string::npos && parseNumber(t) ? 1 : 0);
}

// a + b as SQL Server evaluates it: texts join, numbers add, a text meeting a number is read as a
// number (a date text plus a number moves the date by that many days), NULL gives NULL.
void fnAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) return sqlite3_result_null(ctx);
    const bool numA = isNumeric(argv[0]), numB = isNumeric(argv[1]);
    // Two non-numbers are joined, so '1' + '2' gives '12', as for two varchar values.
    if (!numA && !numB) return resultText(ctx, textOf(argv[0]) + textOf(argv[1]));
    if (numA != numB) {
        sqlite3_value* text = numA ? argv[1] : argv[0];
        sqlite3_value* num = numA ? argv[0] : argv[1];
        // Only an ISO date text meeting a number moves by days. '2024-01-01 00:00:00' + 1.5 gives
        // '2024-01-02 12:00:00'. Other texts fall through and are read as numbers, so '5' + 1
        // gives 6 and 'x' + 1 is a conversion error.
        if (auto d = DateTime::parseIso(textOf(text))) {
            const double days = sqlite3_value_double(num);
            if (std::isfinite(days) && std::fabs(days) < 3e6) {
                return resultText(ctx,
                                  d->addSeconds(static_cast<int64_t>(std::llround(days * 86400.0))).toIso());
            }
        }
    }
    auto a = numberOf(argv[0]);
    auto b = numberOf(argv[1]);
    if (!a) return conversionError(ctx, textOf(argv[0]), "numero");
    if (!b) return conversionError(ctx, textOf(argv[1]), "numero");
    long long sum = 0;
    // Two integers stay integral unless the sum overflows long long. In that case the sum is
    // computed as doubles.
    if (a->isInt && b->isInt && !__builtin_add_overflow(a->i, b->i, &sum))
        return sqlite3_result_int64(ctx, sum);
    sqlite3_result_double(ctx, a->real() + b->real());
}

// ---------------------------------------------------------------------------------------------------------
// Conversions written by the translator for CAST / CONVERT. The try_ forms give NULL instead of failing.

template <bool Try> bool fail(sqlite3_context* ctx, const std::string& text, const char* type) {
    // The try_ forms give NULL and the others raise the conversion error. The result is always
    // false.
    if (Try)
        sqlite3_result_null(ctx);
    else
        conversionError(ctx, text, type);
    return false;
}

// ocnp_text(x, length (-1 unlimited), style, pad)
template <bool Try> void fnToText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    // Arguments 2 to 4 are the target length (-1 for no limit), the CONVERT style (0 for none) and
    // whether to pad to the length.
    const long long length = sqlite3_value_int64(argv[1]);
    const long long style = sqlite3_value_int64(argv[2]);
    const bool pad = sqlite3_value_int64(argv[3]) != 0;
    std::string s = textOf(argv[0]);
    // A style applies only to a text that reads as an ISO date and is one of formatDateStyle's
    // styles. Numbers are never restyled.
    if (style != 0 && !isNumeric(argv[0])) {
        if (auto d = DateTime::parseIso(s)) {
            const std::string f = formatDateStyle(*d, style);
            if (!f.empty()) s = f;
        }
    }
    if (length >= 0) {
        auto chars = characters(s);
        // Lengths count characters. CAST(12345 AS varchar(3)) fails, or gives NULL in the try
        // form, while CAST('abcdef' AS char(3)) gives 'abc'.
        if (static_cast<long long>(chars.size()) > length) {
            // SQL Server refuses to cut a number short; texts are cut.
            if (isNumeric(argv[0])) {
                if (Try) return sqlite3_result_null(ctx);
                return sqlite3_result_error(
                    ctx, "Desbordamiento al convertir a texto / Arithmetic overflow converting to varchar",
                    -1);
            }
            s = joinChars(chars, 0, static_cast<size_t>(length));
        } else if (pad && length <= kMaxResultChars) {
            s += std::string(static_cast<size_t>(length) - chars.size(), ' ');
        }
    }
    resultText(ctx, s);
}

// ocnp_decimal(x, scale) or ocnp_decimal(x, precision, scale). With a precision, a value whose whole part
// needs more than precision - scale digits is refused as SQL Server refuses it (8115), never cut.
template <bool Try> void fnToDecimal(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The scale is always the last argument. Without a precision the limit is 38 and no overflow
    // is checked.
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    auto n = numberOf(argv[0]);
    if (!n) {
        fail<Try>(ctx, textOf(argv[0]), "decimal");
        return;
    }
    // The scale is clamped to 0..38 and a given precision to 1..38.
    auto clamp = [](long long v) {
        return static_cast<int>(std::max<long long>(0, std::min<long long>(38, v)));
    };
    const int scale = clamp(sqlite3_value_int64(argv[argc - 1]));
    const int precision = argc == 3 ? std::max(clamp(sqlite3_value_int64(argv[1])), 1) : 38;
    // An integer needs no rounding at a non-negative scale. A real value is rounded half away from
    // zero before the overflow test.
    const double r = n->isInt ? static_cast<double>(n->i) : roundDecimal(n->d, scale, false);
    // With precision 5 and scale 2 the limit is 10^3. 999.99 is accepted, but 999.995 rounds to
    // 1000 and is refused.
    if (argc == 3 &&
        (!std::isfinite(r) || std::fabs(r) >= std::pow(10.0, precision - std::min(scale, precision)))) {
        if (Try) return sqlite3_result_null(ctx);
        return sqlite3_result_error(ctx,
                                    "Error de desbordamiento aritmetico al convertir a numeric / Arithmetic "
                                    "overflow error converting numeric to data type numeric.",
                                    -1);
    }
    // Integers stay INTEGER, and a real rounded to scale 0 becomes one too while it fits.
    if (n->isInt) return sqlite3_result_int64(ctx, n->i);
    if (scale == 0 && std::fabs(r) < 9e18) return sqlite3_result_int64(ctx, static_cast<long long>(r));
    sqlite3_result_double(ctx, r);
}

template <bool Try> void fnToInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    // A stored real is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Values that are
    // not finite or reach 9.2e18 are refused.
    if (isNumeric(argv[0])) {
        auto n = numberOf(argv[0]);
        if (n->isInt) return sqlite3_result_int64(ctx, n->i);
        if (!std::isfinite(n->d) || std::fabs(n->d) >= 9.2e18) {
            fail<Try>(ctx, textOf(argv[0]), "int");
            return;
        }
        return sqlite3_result_int64(ctx, static_cast<long long>(std::trunc(n->d)));
    }
    // A text must read as a whole number within long long. '2.5', '1e3' and a 20-digit text all
    // fail.
    auto n = parseNumber(textOf(argv[0]));
    if (!n || !n->isInt) {
        fail<Try>(ctx, textOf(argv[0]), "int");
        return;
    }
    sqlite3_result_int64(ctx, n->i);
}

template <bool Try> void fnToFloat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    auto n = numberOf(argv[0]);
    if (!n) {
        fail<Try>(ctx, textOf(argv[0]), "float");
        return;
    }
    sqlite3_result_double(ctx, n->real());
}

// 'true' and 'false' are accepted in any ASCII case. Any other value is read as a number, and
// non-zero gives 1, so '2' gives 1 and '0.0' gives 0.
template <bool Try> void fnToBit(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    const std::string t = upperAscii(textOf(argv[0]));
    if (t == "TRUE") return sqlite3_result_int(ctx, 1);
    if (t == "FALSE") return sqlite3_result_int(ctx, 0);
    auto n = numberOf(argv[0]);
    if (!n) {
        fail<Try>(ctx, textOf(argv[0]), "bit");
        return;
    }
    sqlite3_result_int(ctx, n->real() != 0 ? 1 : 0);
}

// ocnp_datetime(x, style, dateOnly): texts are read day first unless the style is a month-first one.
template <bool Try> void fnToDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0])) return sqlite3_result_null(ctx);
    const long long style = sqlite3_value_int64(argv[1]);
    // Only styles 1, 101, 10 and 110 read month first. Every other style, 0 included, reads day
    // first.
    const bool monthFirst = style == 1 || style == 101 || style == 10 || style == 110;
    auto d = dateOf(argv[0], monthFirst);
    if (!d) {
        if (Try) return sqlite3_result_null(ctx);
        return dateError(ctx);
    }
    // A non-zero third argument keeps only the date part.
    resultText(ctx, (sqlite3_value_int64(argv[2]) != 0 ? d->date() : *d).toIso());
}

// The code point at p[i] (a byte that starts no valid sequence stands for itself, above every code point),
// folded to lower case as changeCase does; i moves past it.
unsigned foldedCodePoint(const unsigned char* p, int n, int& i) {
    // Decodes one character of up to four bytes and folds it, without building a string.
    const unsigned c = p[i];
    if (c < 0x80) {
        ++i;
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    }
    const int len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= n;
    for (int k = 1; valid && k < len; ++k)
        valid = (p[i + k] & 0xC0) == 0x80;
    if (!valid) {
        ++i;
        // An invalid byte maps above every real code point, so it sorts after any valid character
        // and still differs from other invalid bytes.
        return 0x110000 + c;
    }
    // The mask keeps the lead byte's payload bits: 5 for two bytes (0x7F >> 2), 4 for three and 3
    // for four.
    unsigned cp = c & (0x7Fu >> len);
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (p[i + k] & 0x3Fu);
    i += len;
    // Upper-case Latin-1 letters fold to lower-case by 0x20, with the same exclusion as
    // changeCase.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    // These are changeCase's four pairs outside Latin-1, folded to their lower-case partner.
    switch (cp) {
    case 0x160:
    case 0x152:
    case 0x17D:
        return cp + 1;
    case 0x178:
        return 0xFF;
    default:
        return cp;
    }
}

// Texts compared as the server's collation compares them (Latin1_General / SQL_Latin1_General CI_AS):
// ignoring case for every letter of code page 1252 ('Ñ' = 'ñ'), accents kept apart ('e' <> 'é'), and
// trailing blanks ignored. Orders ASCII texts as SQLite's own NOCASE does.
int compareIgnoringCase(void*, int na, const void* a, int nb, const void* b) {
    // Lengths are byte counts and the texts are not NUL-terminated, so each access stays within na
    // and nb.
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    // Trailing spaces are dropped first, so 'abc' and 'abc  ' compare equal.
    while (na > 0 && pa[na - 1] == ' ')
        --na;
    while (nb > 0 && pb[nb - 1] == ' ')
        --nb;
    // ASCII first, as nearly all keys are (an index is searched with this function): a byte a character,
    // only A-Z folded, nothing decoded. An ASCII byte is never part of a longer character, so what
    // follows starts a character in both texts.
    const int common = std::min(na, nb);
    int k = 0;
    // Keys share long beginnings ("0001000..."): eight equal ASCII bytes at a time.
    for (uint64_t wa, wb; k + 8 <= common; k += 8) {
        // memcpy reads the bytes without an alignment requirement. The loop stops at the first
        // word that differs or has any byte with its top bit set.
        std::memcpy(&wa, pa + k, 8);
        std::memcpy(&wb, pb + k, 8);
        if (wa != wb || (wa & 0x8080808080808080ULL) != 0) break;
    }
    for (; k < common; ++k) {
        const unsigned x = pa[k], y = pb[k];
        // A byte of 0x80 or above on either side hands over to the decoding loop at the same
        // offset in both texts.
        if ((x | y) >= 0x80) break;
        if (x != y) {
            // Unsigned wraparound makes x - 'A' < 26 true only for 'A' to 'Z'. 'a' against 'B'
            // folds to 97 against 98 and gives -1.
            const unsigned fx = x - 'A' < 26u ? x + 32 : x, fy = y - 'A' < 26u ? y + 32 : y;
            if (fx != fy) return fx < fy ? -1 : 1;
        }
    }
    int i = k, j = k;
    while (i < na && j < nb) {
        const unsigned x = foldedCodePoint(pa, na, i), y = foldedCodePoint(pb, nb, j);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text runs out first, the shorter one sorts first, so 'ab' comes before 'abc'.
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

// @@IDENTITY as SQL Server keeps it for a session: the identity value of the last row inserted into a table
// with an identity column, in any scope (an insert trigger's own inserts included). SQLite's
// last_insert_rowid() gives the value back to the outer statement once its triggers are done, which is
// SCOPE_IDENTITY()'s meaning instead, so the inserts are followed through the update hook.
struct IdentityTracker {
    sqlite3* db = nullptr;
    // Counts every row inserted on the connection. Each Insert stores its value so that the most
    // recent insert can be found across tables.
    long long sequence = 0;
    struct Insert {
        std::string schema, table;
        long long rowid = 0;
        long long sequence = 0;
    };
    // Holds one entry per schema and table, overwritten on each later insert. It is never cleared,
    // so the value carries across statements for the life of the connection.
    std::vector<Insert> latest; // the last insert into each table

    static void hook(void* self, int op, const char* schema, const char* table, sqlite3_int64 rowid) {
        // SQLite calls the hook once per row changed in a rowid table. Updates and deletes are
        // ignored.
        if (op != SQLITE_INSERT || !schema || !table) return;
        auto* t = static_cast<IdentityTracker*>(self);
        ++t->sequence;
        for (auto& i : t->latest) {
            if (i.schema == schema && i.table == table) {
                i.rowid = rowid;
                i.sequence = t->sequence;
                return;
            }
        }
        t->latest.push_back({schema, table, rowid, t->sequence});
    }

    // An identity column is SQLite's INTEGER PRIMARY KEY AUTOINCREMENT (how identity columns are made).
    bool hasIdentity(const Insert& i) const {
        // The schema name is placed in the SQL text and the table name is bound as a parameter.
        // Any occurrence of AUTOINCREMENT in the table's CREATE text counts.
        const std::string sql =
            "SELECT sql FROM \"" + i.schema + "\".sqlite_master WHERE type = 'table' AND name = ?1";
        sqlite3_stmt* st = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, i.table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const std::string text = upperAscii(textOf(sqlite3_column_value(st, 0)));
                found = text.find("AUTOINCREMENT") != std::string::npos;
            }
        }
        // sqlite3_finalize accepts a null statement, so a failed prepare still reaches this line
        // and simply yields false.
        sqlite3_finalize(st);
        return found;
    }

    static void fnIdentity(sqlite3_context* ctx, int, sqlite3_value**) {
        // Visits tables from the newest insert back. An insert into a table without an identity
        // column is skipped, so the last identity insert still answers. NULL comes back only when
        // none of the tracked tables has one.
        auto* t = static_cast<IdentityTracker*>(sqlite3_user_data(ctx));
        std::vector<const Insert*> order;
        for (const auto& i : t->latest)
            order.push_back(&i);
        std::sort(order.begin(), order.end(),
                  [](const Insert* a, const Insert* b) { return a->sequence > b->sequence; });
        for (const Insert* i : order)
            if (t->hasIdentity(*i)) return sqlite3_result_int64(ctx, i->rowid);
        sqlite3_result_null(ctx);
    }
    // Registered as ocnp_identity's destructor, so SQLite frees the tracker when that function is
    // dropped or the connection closes.
    static void destroy(void* self) { delete static_cast<IdentityTracker*>(self); }
};

// A name with several argument counts (charindex, round, str and the decimal casts) appears once
// per count, since SQLite registers each count separately.
struct Function {
    const char* name;
    int args;
    bool deterministic;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
};

} // namespace

// Must run on each connection before its statements use these names. SQLite may evaluate a
// deterministic function once for constant arguments and allows only those in index expressions;
// getdate, getutcdate and newid are left non-deterministic so that each call is evaluated.
void registerFunctions(sqlite3* db) {
    static const Function functions[] = {
        {"getdate", 0, false, fnGetDate},
        {"getutcdate", 0, false, fnGetUtcDate},
        {"newid", 0, false, fnNewId},
        {"year", 1, true, fnDateField<0>},
        {"month", 1, true, fnDateField<1>},
        {"day", 1, true, fnDateField<2>},
        {"len", 1, true, fnLen},
        {"isnull", 2, true, fnIsNull},
        {"ocnp_isnull", 2, true, fnIsNull},
        {"charindex", 2, true, fnCharIndex},
        {"charindex", 3, true, fnCharIndex},
        {"ltrim", 1, true, fnTrim<true>},
        {"rtrim", 1, true, fnTrim<false>},
        {"upper", 1, true, fnCase<true>},
        {"lower", 1, true, fnCase<false>},
        {"substring", 3, true, fnSubstring},
        {"ocnp_left", 2, true, fnLeftRight<true>},
        {"ocnp_right", 2, true, fnLeftRight<false>},
        {"replace", 3, true, fnReplace},
        {"dateadd", 3, true, fnDateAdd},
        {"datediff", 3, true, fnDateDiff},
        {"datepart", 2, true, fnDatePart},
        {"abs", 1, true, fnAbs},
        {"round", 1, true, fnRound},
        {"round", 2, true, fnRound},
        {"round", 3, true, fnRound},
        {"space", 1, true, fnSpace},
        {"replicate", 2, true, fnReplicate},
        {"str", 1, true, fnStr},
        {"str", 2, true, fnStr},
        {"str", 3, true, fnStr},
        {"isnumeric", 1, true, fnIsNumeric},
        {"ocnp_add", 2, true, fnAdd},
        {"ocnp_text", 4, true, fnToText<false>},
        {"ocnp_decimal", 2, true, fnToDecimal<false>},
        {"ocnp_decimal", 3, true, fnToDecimal<false>},
        {"ocnp_int", 1, true, fnToInt<false>},
        {"ocnp_float", 1, true, fnToFloat<false>},
        {"ocnp_bit", 1, true, fnToBit<false>},
        {"ocnp_datetime", 3, true, fnToDateTime<false>},
        {"ocnp_try_text", 4, true, fnToText<true>},
        {"ocnp_try_decimal", 2, true, fnToDecimal<true>},
        {"ocnp_try_decimal", 3, true, fnToDecimal<true>},
        {"ocnp_try_int", 1, true, fnToInt<true>},
        {"ocnp_try_float", 1, true, fnToFloat<true>},
        {"ocnp_try_bit", 1, true, fnToBit<true>},
        {"ocnp_try_datetime", 3, true, fnToDateTime<true>},
    };
    for (const Function& f : functions) {
        // Every function takes UTF-8 text, which matches how characters() and foldedCodePoint
        // decode it.
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
    }
    // ocnp_ci and NOCASE share one comparison, so either name gives the same order.
    sqlite3_create_collation_v2(db, "ocnp_ci", SQLITE_UTF8, nullptr, compareIgnoringCase, nullptr);
    // Columns and literals declared NOCASE compare as the server's collation does, for the whole code page
    // and not only ASCII (the order of ASCII texts is SQLite's own).
    sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, compareIgnoringCase, nullptr);
    // A double-quoted text is a name, as under QUOTED_IDENTIFIER ON (which the server's drivers set):
    // an unknown one is an unknown column, never a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // Ownership passes to SQLite with the ocnp_identity registration, whose destructor deletes the
    // tracker.
    auto* identity = new IdentityTracker;
    identity->db = db;
    // A connection has a single update hook, so any later sqlite3_update_hook call on it would
    // stop the tracking that @@IDENTITY relies on.
    sqlite3_update_hook(db, &IdentityTracker::hook, identity);
    sqlite3_create_function_v2(db, "ocnp_identity", 0, SQLITE_UTF8, identity, &IdentityTracker::fnIdentity,
                               nullptr, nullptr, &IdentityTracker::destroy);
}

} // namespace ocnp::data::dialect

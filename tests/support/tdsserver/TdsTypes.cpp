/*
 * Turns the engine's column descriptions and values into TDS column metadata and row bytes for the
 * test server. describeColumn picks a TDS type from the column's declared SQL text when that text
 * names a known type, and otherwise from the engine's ADO type. widenForValue can then move an
 * integer column to money or float once a value shows a fraction. putColumnMetadata and putValue
 * write a column's COLMETADATA entry and each row value, and both rely on the type, length,
 * precision and scale that describeColumn set.
 */
#include "TdsTypes.h"

#include "base/AsciiText.h"
#include "base/Cp1252.h"
#include "base/DateTime.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ocnp::tds {

namespace {

// "VARCHAR(40)" -> {"VARCHAR", 40, -1}; "DECIMAL(12, 2)" -> {"DECIMAL", 12, 2}; "VARCHAR(MAX)" -> n1 = -2.
struct Declared {
    std::string word;
    long n1 = -1, n2 = -1;
};

// Uppercases the text and takes the first word before any '(' after leading spaces. No parenthesis
// leaves n1 and n2 at -1, and blank text leaves word empty.
Declared parseDeclared(const std::string& text) {
    Declared d;
    std::string t = upperAscii(text);
    size_t paren = t.find('(');
    std::string base = t.substr(0, paren);
    size_t b = base.find_first_not_of(' ');
    if (b == std::string::npos) return d;
    base = base.substr(b);
    d.word = base.substr(0, base.find_first_of(" \t"));
    if (paren != std::string::npos) {
        std::string args = t.substr(paren + 1);
        if (args.find("MAX") != std::string::npos) {
            d.n1 = -2;
        } else {
            char* end = nullptr;
            d.n1 = std::strtol(args.c_str(), &end, 10);
            // strtol skips the space after the comma, so "DECIMAL(12, 2)" still gives n2 = 2.
            if (end && *end == ',') d.n2 = std::strtol(end + 1, nullptr, 10);
        }
    }
    return d;
}

// Wire bytes for a decimal, counting its sign byte: precision 12 gives 9, which is one sign byte
// and eight magnitude bytes.
uint32_t decimalLength(int precision) {
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

void fixed(TdsColumn& c, uint8_t t, uint32_t len) {
    c.type = t;
    c.length = len;
}

// A precision outside 1..38 becomes 18, and a scale outside 0..precision becomes 0. For example,
// DECIMAL with no arguments becomes (18,0) with length 9.
void decimal(TdsColumn& c, uint8_t t, long p, long s) {
    c.type = t;
    c.precision = static_cast<uint8_t>(p > 0 && p <= 38 ? p : 18);
    c.scale = static_cast<uint8_t>(s >= 0 && s <= c.precision ? s : 0);
    c.length = decimalLength(c.precision);
}

// The length is in bytes and capped at 8000. A missing or nonpositive count gives 8000, and wide
// text doubles it, so NVARCHAR(5000) would be 10000 and stays 8000.
void text(TdsColumn& c, uint8_t t, long chars, bool wide) {
    c.type = t;
    long bytes = chars <= 0 ? 8000 : wide ? chars * 2 : chars;
    c.length = static_cast<uint32_t>(bytes > 8000 ? 8000 : bytes);
}

// Returns false for empty text or an unknown word, which leaves c untouched so describeColumn
// falls back to the engine's description. DATE and DATETIME2 both map to the 8-byte datetime.
bool fromDeclared(TdsColumn& c, const std::string& declared) {
    Declared d = parseDeclared(declared);
    const std::string& w = d.word;
    if (w.empty()) return false;
    if (w == "BIT")
        fixed(c, type::kBitN, 1);
    else if (w == "TINYINT")
        fixed(c, type::kIntN, 1);
    else if (w == "SMALLINT")
        fixed(c, type::kIntN, 2);
    else if (w == "INT" || w == "INTEGER")
        fixed(c, type::kIntN, 4);
    else if (w == "BIGINT")
        fixed(c, type::kIntN, 8);
    else if (w == "MONEY")
        fixed(c, type::kMoneyN, 8);
    else if (w == "SMALLMONEY")
        fixed(c, type::kMoneyN, 4);
    else if (w == "DECIMAL" || w == "DEC")
        decimal(c, type::kDecimalN, d.n1, d.n2);
    else if (w == "NUMERIC")
        decimal(c, type::kNumericN, d.n1, d.n2);
    else if (w == "DATETIME" || w == "DATE" || w == "DATETIME2")
        fixed(c, type::kDateTimeN, 8);
    else if (w == "SMALLDATETIME")
        fixed(c, type::kDateTimeN, 4);
    else if (w == "FLOAT" || w == "DOUBLE")
        fixed(c, type::kFltN, 8);
    else if (w == "REAL")
        fixed(c, type::kFltN, 4);
    else if (w == "VARCHAR")
        text(c, type::kBigVarChar, d.n1 == -2 ? 8000 : d.n1, false);
    else if (w == "CHAR")
        text(c, type::kBigChar, d.n1 < 0 ? 1 : d.n1, false);
    else if (w == "NVARCHAR")
        text(c, type::kNVarChar, d.n1 == -2 ? 4000 : d.n1, true);
    else if (w == "NCHAR")
        text(c, type::kNChar, d.n1 < 0 ? 1 : d.n1, true);
    else if (w == "TEXT")
        fixed(c, type::kText, 0x7FFFFFFF);
    else if (w == "NTEXT")
        fixed(c, type::kNText, 0x7FFFFFFE);
    else if (w == "VARBINARY" || w == "BINARY" || w == "IMAGE" || w == "BLOB")
        fixed(c, type::kBigVarBinary, 8000);
    else
        return false;
    return true;
}

// Used when the declared text gave no known type. Every ADO type lands on one of the TDS types
// putColumnMetadata and putValue handle.
void fromEngine(TdsColumn& c, const data::ColumnInfo& info) {
    namespace a = data::adtype;
    switch (info.adoType) {
    case a::kBoolean:
        fixed(c, type::kBitN, 1);
        break;
    case a::kTinyInt:
        fixed(c, type::kIntN, 1);
        break;
    case a::kSmallInt:
        fixed(c, type::kIntN, 2);
        break;
    case a::kInteger:
        fixed(c, type::kIntN, 4);
        break;
    case a::kBigInt:
        fixed(c, type::kIntN, 8);
        break;
    case a::kCurrency:
        fixed(c, type::kMoneyN, 8);
        break;
    case a::kDecimal:
    case a::kNumeric:
        decimal(c, type::kNumericN, info.precision, info.scale);
        break;
    case a::kDate:
    case a::kDBTimeStamp:
        fixed(c, type::kDateTimeN, 8);
        break;
    case a::kSingle:
        fixed(c, type::kFltN, 4);
        break;
    case a::kDouble:
        fixed(c, type::kFltN, 8);
        break;
    case a::kChar:
    case a::kVarChar:
        text(c, type::kBigVarChar, info.definedSize, false);
        break;
    case a::kLongVarChar:
        fixed(c, type::kText, 0x7FFFFFFF);
        break;
    case a::kBinary:
    case a::kVarBinary:
    case a::kLongVarBinary:
        fixed(c, type::kBigVarBinary, 8000);
        break;
    // Any other ADO type is sent as nvarchar, with a defined size outside 1..4000 taken as 4000
    // characters, which is 8000 bytes.
    default:
        text(c, type::kNVarChar, info.definedSize > 0 && info.definedSize <= 4000 ? info.definedSize : 4000,
             true);
    }
}

bool isText(uint8_t t) {
    return t == type::kText || t == type::kNText;
}

// A value scaled to `scale` decimals as a whole number.
__int128 scaled(const Variant& v, int scale) {
    // The power of ten is built in 128 bits, since 10^38 for a numeric(38) scale does not fit in
    // 64.
    const auto& s = v.storage();
    __int128 p10 = 1;
    for (int i = 0; i < scale; ++i)
        p10 *= 10;
    if (auto* c = std::get_if<Currency>(&s)) {
        __int128 raw = c->raw();
        // Currency holds ten-thousandths, so scale 6 multiplies raw by 100.
        if (scale >= 4) return raw * (p10 / 10000);
        // Fewer decimals than four rounds half away from zero. For example, raw 12345 at scale 2
        // gives q 123 and r 45, and 90 < 100 keeps 123. Raw 12350 has r 50, so 100 >= 100 makes it
        // 124.
        __int128 div = 10000 / p10;
        __int128 q = raw / div, r = raw % div;
        if (2 * (r < 0 ? -r : r) >= div) q += raw < 0 ? -1 : 1;
        return q;
    }
    if (auto* i = std::get_if<int64_t>(&s)) return static_cast<__int128>(*i) * p10;
    // Any other kind goes through double and llround, so a magnitude beyond 64 bits or double
    // precision is not exact.
    double d = v.toDouble();
    return static_cast<__int128>(std::llround(d * static_cast<double>(p10)));
}

} // namespace

// The lambda shifts January and February into the previous year so that leap days fall at the end.
// For example, 1900-01-01 gives 0, 1900-03-01 gives 59 (1900 is not a leap year), and earlier
// dates are negative.
int32_t daysSince1900(int y, int m, int d) {
    // Days from the civil date (proleptic Gregorian), minus the count of 1900-01-01.
    auto days = [](int yy, int mm, int dd) {
        yy -= mm <= 2;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    return days(y, m, d) - days(1900, 1, 1);
}

// Name, nullability and identity come from the engine in every case. The base table is kept only
// for text and ntext, whose metadata carries a table name.
TdsColumn describeColumn(const data::ColumnInfo& info, const std::string& declared) {
    TdsColumn c;
    c.name = info.name;
    c.nullable = info.nullable;
    c.identity = info.autoIncrement;
    if (!fromDeclared(c, declared)) fromEngine(c, info);
    if (isText(c.type)) c.table = info.baseTable;
    return c;
}

// Only integer columns change. A currency with a nonzero fraction (raw 15000, which is 1.5) turns
// the column into 8-byte money, and a fractional double turns it into 8-byte float. Whole values
// leave the column unchanged.
void widenForValue(TdsColumn& c, const Variant& v) {
    if (c.type != type::kIntN) return;
    const auto& s = v.storage();
    if (auto* m = std::get_if<Currency>(&s); m && m->raw() % 10000 != 0) {
        fixed(c, type::kMoneyN, 8);
    } else if (auto* d = std::get_if<double>(&s); d && *d != std::floor(*d)) {
        fixed(c, type::kFltN, 8);
    }
}

// numeric(38,0) with length 17, built by decimal().
TdsColumn identityColumn(const std::string& name) {
    TdsColumn c;
    c.name = name;
    decimal(c, type::kNumericN, 38, 0);
    return c;
}

void putCollation(Writer& w, bool caseSensitive) {
    // LCID 0x0409 with its comparison flags in the top bits, then the sort id:
    // SQL_Latin1_General_CP1_CI_AS (case, kana and width ignored; sort 52), or the Windows collation
    // Latin1_General_CS_AS (kana and width ignored; sort 0).
    const uint8_t insensitive[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};
    const uint8_t sensitive[5] = {0x09, 0x04, 0xC0, 0x00, 0x00};
    w.raw(caseSensitive ? sensitive : insensitive, 5);
}

// Flag 0x0001 marks the column nullable and 0x0010 marks it as identity. After the type byte, each
// type writes its own length or precision info, and the column name goes last as a byte-counted
// string.
void putColumnMetadata(Writer& w, const TdsColumn& c) {
    w.u32(0);                // user type
    uint16_t flags = 0x0008; // updatability unknown
    if (c.nullable) flags |= 0x0001;
    if (c.identity) flags |= 0x0010;
    w.u16(flags);
    w.u8(c.type);
    switch (c.type) {
    case type::kIntN:
    case type::kBitN:
    case type::kFltN:
    case type::kMoneyN:
    case type::kDateTimeN:
        w.u8(static_cast<uint8_t>(c.length));
        break;
    case type::kDecimalN:
    case type::kNumericN:
        w.u8(static_cast<uint8_t>(c.length));
        w.u8(c.precision);
        w.u8(c.scale);
        break;
    case type::kBigVarChar:
    case type::kBigChar:
    case type::kNVarChar:
    case type::kNChar:
        w.u16(static_cast<uint16_t>(c.length));
        putCollation(w);
        break;
    case type::kBigVarBinary:
        w.u16(static_cast<uint16_t>(c.length));
        break;
    case type::kText:
    case type::kNText:
        w.u32(c.length);
        putCollation(w);
        // A text column's name is written as one part, or as zero parts when describeColumn kept
        // no table.
        if (c.table.empty()) {
            w.u8(0);
        } else {
            w.u8(1);
            w.usVarchar(c.table);
        }
        break;
    default:
        // Reached only for a type that neither describeColumn nor identityColumn produces.
        throw std::logic_error("tipo TDS sin descripción");
    }
    w.bVarchar(c.name);
}

void putValue(Writer& w, const TdsColumn& c, const Variant& v) {
    // An empty variant is sent as SQL NULL just like a null one.
    const bool null = v.isNull() || v.isEmpty();
    switch (c.type) {
    case type::kIntN: {
        if (null) return w.u8(0);
        const int64_t x = v.toLong();
        w.u8(static_cast<uint8_t>(c.length));
        // The integer is written little-endian in the column's own width, so a value too wide for
        // a 1-, 2- or 4-byte column loses its high bytes.
        for (uint32_t i = 0; i < c.length; ++i)
            w.u8(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
        return;
    }
    case type::kBitN:
        if (null) return w.u8(0);
        w.u8(1);
        return w.u8(v.toBool() ? 1 : 0);
    case type::kFltN: {
        if (null) return w.u8(0);
        w.u8(static_cast<uint8_t>(c.length));
        const double d = v.toDouble();
        if (c.length == 4) {
            float f = static_cast<float>(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            return w.u32(bits);
        }
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return w.u64(bits);
    }
    case type::kMoneyN: {
        if (null) return w.u8(0);
        // Money goes out in ten-thousandths, with the 8-byte form's high 32 bits sent before the
        // low 32.
        const int64_t raw = static_cast<int64_t>(scaled(v, 4));
        w.u8(static_cast<uint8_t>(c.length));
        if (c.length == 4) return w.i32(static_cast<int32_t>(raw));
        w.u32(static_cast<uint32_t>(static_cast<uint64_t>(raw) >> 32));
        return w.u32(static_cast<uint32_t>(static_cast<uint64_t>(raw) & 0xFFFFFFFFu));
    }
    case type::kDecimalN:
    case type::kNumericN: {
        if (null) return w.u8(0);
        __int128 x = scaled(v, c.scale);
        w.u8(static_cast<uint8_t>(c.length));
        // The sign byte is 0 for negative and 1 for zero or positive. The magnitude follows.
        w.u8(x < 0 ? 0 : 1);
        unsigned __int128 m = static_cast<unsigned __int128>(x < 0 ? -x : x);
        // More digits than the column's precision: the client would read only the bytes that precision
        // takes and get another number (numeric(10,2) keeps 40 bits), so the value is refused instead.
        unsigned __int128 limit = 1;
        for (int i = 0; i < c.precision; ++i)
            limit *= 10;
        if (m >= limit) throw std::invalid_argument(v.toString());
        // The length counts the sign byte, so length 9 writes eight little-endian magnitude bytes.
        for (uint32_t i = 0; i + 1 < c.length; ++i)
            w.u8(static_cast<uint8_t>(m >> (8 * i)));
        return;
    }
    case type::kDateTimeN: {
        if (null) return w.u8(0);
        auto d = v.toDate();
        if (!d) throw std::invalid_argument(v.toString());
        CivilTime t = d->civil();
        const int32_t days = daysSince1900(t.year, t.month, t.day);
        w.u8(static_cast<uint8_t>(c.length));
        // smalldatetime sends 16-bit days and minutes since midnight, and the seconds are dropped.
        if (c.length == 4) {
            w.u16(static_cast<uint16_t>(days));
            return w.u16(static_cast<uint16_t>(t.hour * 60 + t.minute));
        }
        // 300ths of a second since midnight; the milliseconds round to SQL Server's .000/.003/.007 steps.
        const int64_t ms = (t.hour * 3600 + t.minute * 60 + t.second) * 1000LL + d->millisecond();
        w.i32(days);
        // (ms * 3 + 5) / 10 rounds to 300ths of a second. For example, 2 ms gives 11/10 = 1 and 5
        // ms gives 20/10 = 2, while 12:00:00.000 gives 12960000.
        return w.u32(static_cast<uint32_t>((ms * 3 + 5) / 10));
    }
    case type::kBigVarChar:
    case type::kBigChar: {
        // 0xFFFF is the null length for these two-byte-length types.
        if (null) return w.u16(0xFFFF);
        std::string bytes = utf8ToCp1252(v.toString());
        // The cut is made on CP1252 bytes after conversion, so the column length counts bytes, not
        // source characters.
        if (bytes.size() > c.length) bytes.resize(c.length);
        if (c.type == type::kBigChar) bytes.resize(c.length, ' '); // char(n) comes padded to its length
        w.u16(static_cast<uint16_t>(bytes.size()));
        return w.raw(bytes);
    }
    case type::kNVarChar:
    case type::kNChar: {
        if (null) return w.u16(0xFFFF);
        std::u16string s = utf8ToUtf16(v.toString());
        // Truncation counts UTF-16 code units, so a surrogate pair can be split at the limit.
        if (s.size() * 2 > c.length) s.resize(c.length / 2);
        if (c.type == type::kNChar) s.resize(c.length / 2, u' '); // as does nchar(n)
        w.u16(static_cast<uint16_t>(s.size() * 2));
        for (char16_t ch : s)
            w.u16(static_cast<uint16_t>(ch));
        return;
    }
    case type::kBigVarBinary: {
        if (null) return w.u16(0xFFFF);
        std::string bytes = v.toString();
        if (bytes.size() > c.length) bytes.resize(c.length);
        w.u16(static_cast<uint16_t>(bytes.size()));
        return w.raw(bytes);
    }
    case type::kText:
    case type::kNText: {
        // A present value starts with a 16-byte pointer whose first byte is 1 and an 8-byte zero
        // timestamp, followed by a four-byte length and the data, with no truncation.
        if (null) return w.u8(0); // no text pointer
        w.u8(16);
        const uint8_t pointer[16] = {1};
        w.raw(pointer, 16);
        w.u64(0); // timestamp
        if (c.type == type::kText) {
            std::string bytes = utf8ToCp1252(v.toString());
            w.u32(static_cast<uint32_t>(bytes.size()));
            return w.raw(bytes);
        }
        std::u16string s = utf8ToUtf16(v.toString());
        w.u32(static_cast<uint32_t>(s.size() * 2));
        for (char16_t ch : s)
            w.u16(static_cast<uint16_t>(ch));
        return;
    }
    default:
        throw std::logic_error("tipo TDS sin valor");
    }
}

} // namespace ocnp::tds

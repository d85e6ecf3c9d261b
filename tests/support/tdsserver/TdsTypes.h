#pragma once
// SQL Server's column types as the server describes them (COLMETADATA) and sends their values (ROW):
// the one place where an engine column becomes a TDS type, so that better typing from the engine
// reaches the client unchanged.
#include "TdsWire.h"
#include "base/Variant.h"
#include "data/engines/Engine.h"

#include <string>

namespace ocnp::tds {

namespace type {
constexpr uint8_t kText = 0x23, kNText = 0x63, kIntN = 0x26, kBitN = 0x68, kDecimalN = 0x6A, kNumericN = 0x6C,
                  kFltN = 0x6D, kMoneyN = 0x6E, kDateTimeN = 0x6F, kBigVarBinary = 0xA5, kBigVarChar = 0xA7,
                  kBigChar = 0xAF, kNVarChar = 0xE7, kNChar = 0xEF;
}

struct TdsColumn {
    std::string name;
    uint8_t type = type::kNVarChar;
    uint32_t length = 8000; // bytes (the length byte of fixed-size nullable types, the maximum otherwise)
    uint8_t precision = 0, scale = 0;
    bool nullable = true;
    bool identity = false;
    std::string table; // sent only where SQL Server sends it: for text, ntext and image columns
};

// The SQL Server type of a result column: from the column's declared type when it comes from a table
// (`declared`, e.g. "VARCHAR(40)"), else from the engine's own type for it.
TdsColumn describeColumn(const data::ColumnInfo& c, const std::string& declared);
// An expression column the engine typed from its first value (no declared type) made wide enough for a
// later value: a whole-number column that meets a fraction becomes money or float.
void widenForValue(TdsColumn& c, const Variant& v);
// numeric(38,0), the type of @@IDENTITY and SCOPE_IDENTITY().
TdsColumn identityColumn(const std::string& name);

// SQL Server's collation of the server's character data (SQL_Latin1_General_CP1_CI_AS: code page 1252), or a
// case-sensitive database's (Latin1_General_CS_AS).
void putCollation(Writer& w, bool caseSensitive = false);
void putColumnMetadata(Writer& w, const TdsColumn& c);
// One value in the layout of its column. Throws std::invalid_argument for a value the type cannot hold.
void putValue(Writer& w, const TdsColumn& c, const Variant& v);

// Days since 1900-01-01 (SQL Server's datetime day zero).
int32_t daysSince1900(int y, int m, int d);

} // namespace ocnp::tds

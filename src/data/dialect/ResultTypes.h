#pragma once
// The type SQL Server gives each result column of a SELECT: from the declared type of a column, and for
// an expression by SQL Server's rules (SUM of money is money and of int is int, DAY() is int, CASE and
// arithmetic by type precedence, decimal precision and scale as SQL Server computes them, UNION by
// precedence across its branches). It reads the statement's text, so an empty result is typed as
// fully as one with rows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data::dialect {

enum class SqlBase {
    Unknown,
    Bit,
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    SmallMoney,
    Money,
    Decimal,
    Real,
    Float,
    Date,
    SmallDateTime,
    DateTime,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Text,
    NText,
    Binary,
    VarBinary,
    Image,
};

struct SqlType {
    SqlBase base = SqlBase::Unknown;
    long length = 0; // characters (text) or bytes (binary); -1 for (MAX)
    int precision = 0;
    int scale = 0;

    bool known() const { return base != SqlBase::Unknown; }
    bool operator==(const SqlType&) const = default;
};

// A declared type as a table or a CAST writes it ("money", "DECIMAL(10,2)", "varchar(4)", "INTEGER").
// Unknown for a name SQL Server has no type for.
SqlType sqlTypeFromDeclared(const std::string& declared);
// The type's name as SQL Server writes it ("decimal(10,2)", "varchar(4)", "money").
std::string sqlTypeName(const SqlType& t);

struct NamedType {
    std::string name; // empty for an expression without a name
    SqlType type;
};

// The columns of a table or view by name (ignoring case); nullopt when there is none.
using TableColumns = std::function<std::optional<std::vector<NamedType>>(const std::string& table)>;

// The result columns of one SELECT statement (UNION and derived tables included). Empty when the text
// is not a SELECT it can read; a column whose type it cannot tell is Unknown.
std::vector<NamedType> resultTypes(const std::string& select, const TableColumns& tables);

} // namespace ocnp::data::dialect

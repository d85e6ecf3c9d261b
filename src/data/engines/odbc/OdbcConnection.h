#pragma once
// The ODBC engine: SQL Server through unixODBC + FreeTDS, and any other ODBC driver
// (SQLite3, PostgreSQL, Oracle, MDBTools) reached through a driver string.
#include "data/common/ConnectionString.h"
#include "data/engines/Engine.h"

#include <memory>
#include <string>

namespace ocnp::data {

std::unique_ptr<EngineConnection> makeOdbcEngine(const ConnectionString& cs);

namespace odbc {

// The ODBC driver string for one of the suite's connection strings, and what is needed to open it.
struct DriverString {
    std::string text;            // what SQLDriverConnect receives (holds the password: never log it)
    std::string safeText;        // the same with the password masked, for messages
    std::string driver;          // the driver's name (or DSN) used as the source of errors
    std::string server;          // the server named in messages, empty when none
    int loginTimeoutSeconds = 0; // 0 = driver default
};

// Maps an OLE DB connection string (SQLOLEDB, OraOLEDB, Jet) to an ODBC driver string;
// a plain ODBC string (Driver= or DSN=) passes through unchanged. fallbackTimeout is the
// Connection's connectionTimeout, used when the string has no Connect Timeout.
// Throws DbException (err::kUnspecified) for a string no driver can take.
DriverString toDriverString(const ConnectionString& cs, int fallbackTimeout);

// Braces a value for an ODBC connection string when it needs it ("a;b" -> "{a;b}", "}" doubled).
std::string quoteValue(const std::string& value);

} // namespace odbc
} // namespace ocnp::data

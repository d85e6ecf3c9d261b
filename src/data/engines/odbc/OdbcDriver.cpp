/*
 * Turns an ODBC driver's diagnostics into SQL Server numbering, judges from them whether the link
 * to the server was lost, and picks the object holding a driver's own behaviour. mapByState is the
 * base Driver's mapNatives and is shared by drivers that report standard SQL states. linkSign
 * reads the records only after mapping, and both connectionLost and putInOperatorWords ask it, so
 * its rules are the single list of link-loss signs. driverFor chooses by the DBMS name once
 * connected, or by the driver name and string kind before that.
 */
#include "data/engines/odbc/OdbcDriver.h"

#include <cctype>

namespace ocnp::data::odbc {

// A record whose state matches none of the cases keeps its nativeError. The words are looked for
// in the lower-cased description, so "UNIQUE" matches too. Example: "23505" with "duplicate key
// value" gives the duplicate key, "23502" without those words gives null-not-allowed, and "23000"
// gives the general constraint error. The word test comes first, so a "23502" whose text says
// "unique" counts as a duplicate.
void mapByState(std::vector<ErrorRecord>& records) {
    for (auto& r : records) {
        const std::string& s = r.sqlState;
        const std::string msg = lowerAscii(r.description);
        auto has = [&](const char* w) { return msg.find(w) != std::string::npos; };
        // rfind at position 0 is a prefix test: any state of class 23 is an integrity violation.
        if (s.rfind("23", 0) == 0) {
            r.nativeError = (has("unique") || has("duplicate")) ? err::kNativeDuplicateKey
                            : s == "23502"                      ? err::kNativeNullNotAllowed
                                                                : err::kNativeConstraint;
        } else if (s == "42S02" || s == "42P01") {
            r.nativeError = err::kNativeInvalidObject;
        } else if (s == "42S22" || s == "42703") {
            r.nativeError = err::kNativeInvalidColumn;
        } else if (s == "22001") {
            r.nativeError = err::kNativeTruncation;
        } else if (s == "22003") { // a number out of its type's range, SQL Server's arithmetic overflow
            r.nativeError = err::kNativeArithmeticOverflow;
        } else if (s.rfind("08", 0) == 0) {
            r.nativeError = err::kNativeNetwork;
        } else if (s == "42601") {
            r.nativeError = err::kNativeSyntax;
        }
    }
}

void Driver::mapNatives(std::vector<ErrorRecord>& records) const {
    mapByState(records);
}

LinkSign Driver::linkSign(const ErrorRecord& r) const {
    if (r.sqlState.rfind("08", 0) == 0 || r.nativeError == err::kNativeNetwork) return LinkSign::Lost;
    // Reset by the peer, as the socket layer numbers it (also ordinary server errors, hence only where the
    // driver cannot tell whether the link is alive).
    if (r.nativeError == 10054 || r.nativeError == 104) return LinkSign::LostUnlessAlive;
    return LinkSign::None;
}

bool Driver::connectionLost(const std::vector<ErrorRecord>& records, std::optional<bool> linkDead) const {
    return isConnectionLost(
        records, [this](const ErrorRecord& r) { return linkSign(r); }, linkDead);
}

void Driver::putInOperatorWords(std::vector<ErrorRecord>& records, bool lost) const {
    data::putInOperatorWords(engineKind(), records,
                             [&](const ErrorRecord& r) { return lost && linkSign(r) != LinkSign::None; });
}

// The order of the tests matters: SQL Server first, then PostgreSQL, then SQLite, and anything
// else gets the base Driver. Before connecting (dbms empty), the string's kind or the driver's
// name decides. PostgreSQL is recognised only from the reported DBMS name. SQLite's source falls
// back to "ocnp.odbc" when there is no driver name.
std::unique_ptr<Driver> driverFor(const std::string& driverName, const std::string& dbmsName,
                                  const ConnectionString& cs) {
    const std::string dbms = lowerAscii(dbmsName);
    if (dbms.find("sql server") != std::string::npos ||
        (dbms.empty() && cs.kind() == ConnectionString::Kind::SqlServer))
        return makeSqlServerDriver(driverName);
    if (dbms.find("postgres") != std::string::npos) return makePostgresDriver();
    if (dbms.find("sqlite") != std::string::npos || (dbms.empty() && isSqliteDriverName(driverName)))
        return makeSqliteDriver(cs, driverName.empty() ? std::string("ocnp.odbc") : driverName);
    return std::make_unique<Driver>();
}

} // namespace ocnp::data::odbc

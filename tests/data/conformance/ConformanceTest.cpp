// The conformance suite on the engines every build reaches: the embedded engine and the SQLite3 ODBC
// driver.
#include "data/conformance/ConformanceSuite.h"

namespace ocnp::data {
namespace {

Backend embeddedBackend() {
    Backend b;
    b.name = "embedded";
    b.connectionString = [](const std::string&, const std::string& db) {
        return "PROVIDER=SQLOLEDB;Server=(embedded);Database =" + db + ";UId=sa;Pwd=x;Connect Timeout=5;";
    };
    return b;
}

Backend odbcSqliteBackend() {
    Backend b;
    b.name = "odbc:SQLite3";
    b.connectionString = [](const std::string& folder, const std::string& db) {
        return "Driver=SQLite3;Database=" + folder + "/" + db + ".db;";
    };
    // The engine hands our SQLite functions to the driver's connections (the driver shares this process's
    // SQLite library); it also refuses a commit without a transaction. Differences that remain:
    // statement and identifier text reach this driver as UTF-8 through its narrow calls (it has no wide
    // ones).
    return b;
}

INSTANTIATE_TEST_SUITE_P(Engines, Conformance, ::testing::Values(embeddedBackend(), odbcSqliteBackend()),
                         backendTestName);

} // namespace
} // namespace ocnp::data

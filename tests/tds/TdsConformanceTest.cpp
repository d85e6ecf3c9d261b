// The conformance suite on SQL Server as the FreeTDS ODBC driver meets it: the TDS test server over
// each test's folder of database files.
#include "data/conformance/ConformanceSuite.h"
#include "support/TdsServer.h"

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

// One server at a time, over the folder of the test that runs.
TdsServer& serverFor(const std::string& folder) {
    static std::unique_ptr<TdsServer> server;
    static std::string serving;
    if (!server || serving != folder) {
        server.reset();
        server = std::make_unique<TdsServer>(folder);
        serving = folder;
    }
    return *server;
}

Backend tdsBackend() {
    Backend b;
    b.name = "tds:FreeTDS";
    b.connectionString = [](const std::string& folder, const std::string& db) {
        return serverFor(folder).connectionString(db);
    };
    b.unavailable = [] {
        ocnp::testing::TempDir probe;
        return TdsServer(probe.str()).skipReason();
    };
    b.required = &TdsServer::required;
    // Faults of the ODBC engine and client model that these tests show and that are still open there.
    const std::string traced = "result sets traced to their table when only some columns carry a base table "
                               "name (SQL Server names the table of text, ntext and image columns only)";
    b.awaitingMend = {
        {"MissingDatabaseFailsAndCreatesNothing",
         "the server's 4060 first among the login's errors (FreeTDS lists 18456 before it)"},
        {"ExecuteReportsAffectedRows",
         "-1 rows for a statement without a count (FreeTDS answers SQL_NO_DATA; SQLRowCount says -1)"},
        {"UpdatableSetEditsAndDeletesTheCurrentRow", traced},
        {"RowsAreFoundByTheTableKey", traced},
        {"StatementErrorsCarryServerNumbers", traced},
    };
    return b;
}

INSTANTIATE_TEST_SUITE_P(Engines, Conformance, ::testing::Values(tdsBackend()), backendTestName);

} // namespace
} // namespace ocnp::data

// The conformance suite on SQL Server as the FreeTDS ODBC driver meets it: the TDS test server over
// each test's folder of database files, or a site's own server (OCNP_TEST_SQLSERVER).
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
    // A site's server: the suite makes its tables there with T-SQL and drops them at the end.
    if (TdsServer::onSite()) {
        b.server = TdsServer::siteConnection();
        b.serverDatabase = TdsServer::siteValue("Database");
    }
    b.unavailable = []() -> std::string {
        if (TdsServer::onSite()) return {};
        ocnp::testing::TempDir probe;
        return TdsServer(probe.str()).skipReason();
    };
    b.required = &TdsServer::required;
    return b;
}

INSTANTIATE_TEST_SUITE_P(Engines, Conformance, ::testing::Values(tdsBackend()), backendTestName);

} // namespace
} // namespace ocnp::data

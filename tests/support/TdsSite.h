#pragma once
// The demo site twice, for the main job against SQL Server as FreeTDS meets it: the demo databases dated
// today in `embeddedData`, for the program on the embedded engine, and a copy of them in `serverData`
// that the TDS test server serves. The first branch's rows are the test's own (firstBranchRows), and the
// company has no time-out key, so that start-up writes it on either side. Each run keeps its application
// folder and its drive C in a folder of its own below `tmp`, named by its side.
#include "support/BatchRun.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include "base/Clock.h"
#include "demo/DemoDatabases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ocnp::testing {

// Every export file below `drive` (the files of its OC_ folders), by its path relative to it with '/'
// between the names, with its bytes.
inline std::map<std::string, std::string> exportFiles(const std::filesystem::path& drive) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(drive)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive)) {
        const std::string rel = std::filesystem::relative(e.path(), drive).generic_string();
        if (e.is_regular_file() && rel.rfind("OC_", 0) == 0) out[rel] = slurp(e.path());
    }
    return out;
}

class TdsSite : public ::testing::Test {
protected:
    void SetUp() override {
        demo::DemoOptions o;
        o.today = SystemClock().now().date();
        demo::createDemoDatabases(embeddedData.string(), o);
        replaceBranch(embeddedData, "VADIREV", firstBranchRows());
        execSql((embeddedData / "EMPRESA.db").string(),
                "DELETE FROM TA_CONFIGURACION WHERE CLAVE = 'TIMEOUT'");
        std::filesystem::copy(embeddedData, serverData, std::filesystem::copy_options::recursive);
        server = std::make_unique<TdsServer>(
            serverData.string(),
            std::vector<std::string>{"EMPRESA:EMPRESA", "QD_ESTADISTICAS:QD_ESTADISTICAS"}, serverOptions());
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
    }

    // The first branch's (VADIREV's) rows: SQL run after its tables are made.
    virtual std::string firstBranchRows() const = 0;
    // How the server is started (a server with a certificate, for one).
    virtual std::vector<std::string> serverOptions() { return {}; }

    // The folders of the run named `side`, reading the database files in `data`.
    SiteFolders sideFolders(const std::filesystem::path& data, const std::string& side) const {
        return {data, tmp.path() / side / "app", drive(side)};
    }
    std::filesystem::path drive(const std::string& side) const { return tmp.path() / side / "c"; }

    // The main job on the embedded engine over `embeddedData`, as the run named `side`.
    ProgramResult runEmbedded(const std::string& side) {
        return runMainJob("(embedded)", sideFolders(embeddedData, side));
    }
    // The main job against the server, as the run named `side`. The program reaches the server only by its
    // address: its own folder of database files is an empty one.
    ProgramResult runOnServer(const std::string& side) {
        const std::filesystem::path none = tmp.path() / "nada";
        std::filesystem::create_directories(none);
        return runMainJob(server->serverName(), sideFolders(none, side));
    }

    TempDir tmp;
    std::filesystem::path embeddedData = tmp.path() / "embedded";
    std::filesystem::path serverData = tmp.path() / "server";
    std::unique_ptr<TdsServer> server;
};

} // namespace ocnp::testing

// How often the program waits for the server: the requests the TDS test server answered (its pre-login
// and login included) for the main job and for each of the viewer's actions, against a budget held here.
// Sites reach their server over links of 30-100 ms a round trip, where every request is that much more
// start-up time: a change that adds one must add its row to the budget, saying why.
#include "base/Clock.h"
#include "config/Config.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ModGlobal.h"
#include "demo/DemoDatabases.h"
#include "support/BatchRun.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "support/TdsViewerSite.h"
#include "viewer/ViewerFixture.h"
#include "viewer/VoucherViewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace ocnp;
using ocnp::testing::TdsServer;
namespace fs = std::filesystem;

namespace {

// One line of a budget: what the program asks the server, and how many requests that takes.
struct Trips {
    const char* what;
    int requests;
};

int total(const std::vector<Trips>& budget) {
    int n = 0;
    for (const auto& b : budget)
        n += b.requests;
    return n;
}

std::string listed(const std::vector<Trips>& budget) {
    std::string s;
    for (const auto& b : budget)
        s += "\n  " + std::to_string(b.requests) + "  " + b.what;
    return s;
}

// The requests of each session since the last reset, in the order the sessions came.
std::vector<int> requestsPerSession(const TdsServer& server) {
    const std::string answer = server.control("requests list");
    std::vector<int> out;
    if (answer.rfind("ok", 0) != 0) {
        ADD_FAILURE() << answer;
        return out;
    }
    std::istringstream in(answer.substr(2));
    std::string item;
    while (in >> item)
        out.push_back(std::stoi(item.substr(item.find(':') + 1)));
    return out;
}

// The requests of each session since the last reset, by the database its login named.
std::map<std::string, int> requestsPerDatabase(const TdsServer& server) {
    const std::string answer = server.control("requests databases");
    std::map<std::string, int> out;
    if (answer.rfind("ok", 0) != 0) {
        ADD_FAILURE() << answer;
        return out;
    }
    std::istringstream in(answer.substr(2));
    std::string item;
    while (in >> item) {
        const size_t colon = item.rfind(':');
        EXPECT_TRUE(out.emplace(item.substr(0, colon), std::stoi(item.substr(colon + 1))).second)
            << "one session a database: " << answer;
    }
    return out;
}

// The main job's connection to the company database, from the command line to the end.
const std::vector<Trips> kMainConnection = {
    {"pre-login and login", 2},
    {"users' table looked for (catalogue), as the open checks for it; the statistics open's look for it "
     "again on this connection is answered from that list",
     1},
    {"operator's administrator mark, carrying the session's settings (SET DATEFORMAT ...)", 1},
    {"company settings: every key the start-up reads, in one statement; in the same request, the "
     "operator's rows that the login reads next: the stored password (the command line gives the "
     "database's own), the check against the users' table and the operator's task on the menu (the "
     "access row's, once the check passed), in one statement",
     1},
    {"access-log row: insert and its identity read back, in one batch", 1},
    {"its commit (sent only once the insert is known to have worked)", 1},
    {"server's date, which the export statements are written with", 1},
    {"the two branches' export statements", 2},
    {"access-log row closed at the end", 1},
};
// The statistics database's connection, opened during start-up.
const std::vector<Trips> kStatisticsConnection = {
    {"pre-login and login, while the main connection logs in", 2},
    {"time-out key, carrying the session's settings, read with the login", 1},
};

class TdsRoundTrips : public ::testing::Test {
protected:
    void SetUp() override {
        OCNP_TDS_TEST_SERVER_ONLY("the requests are counted by the test server");
        demo::DemoOptions o;
        o.today = SystemClock().now().date();
        o.orders = 3;
        demo::createDemoDatabases(serverData.string(), o);
        server = std::make_unique<TdsServer>(
            serverData.string(),
            std::vector<std::string>{"EMPRESA:EMPRESA", "QD_ESTADISTICAS:QD_ESTADISTICAS"});
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
    }

    ocnp::testing::ProgramResult mainJob() {
        const fs::path none = tmp.path() / "nada";
        fs::create_directories(none);
        return ocnp::testing::runMainJob(server->serverName(), {none, tmp.path() / "app", tmp.path() / "c"});
    }

    ocnp::testing::TempDir tmp;
    fs::path serverData = tmp.path() / "server";
    std::unique_ptr<TdsServer> server;
};

// The daily run: the time-out key is in place (the first run writes it), and so are the order files.
TEST_F(TdsRoundTrips, TheMainJobKeepsToItsBudget) {
    ASSERT_EQ(mainJob().exitCode, 0);
    ASSERT_EQ(server->control("requests reset"), "ok 0");
    const auto run = mainJob();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.err.find("PROCESO FINALIZADO"), std::string::npos) << run.err;
    // The two connections log in at the same time: they are told apart by their databases.
    std::map<std::string, int> seen = requestsPerDatabase(*server);
    ASSERT_EQ(seen.size(), 2u) << "the company's connection and the statistics one";
    EXPECT_EQ(seen["EMPRESA"], total(kMainConnection)) << "budget:" << listed(kMainConnection);
    EXPECT_EQ(seen["QD_ESTADISTICAS"], total(kStatisticsConnection)) << "budget:" << listed(kStatisticsConnection);
}

// The operator's rows and task come in one statement. Where the server refuses it, the stored password,
// the check and the task are each read on their own, with their own error treatment, and the run ends as
// the daily one does: three requests more.
TEST_F(TdsRoundTrips, TheOperatorsStatementRefusedReadsEachOnItsOwn) {
    const struct {
        const char* what;
        const char* arm;    // on the control port, before the run
        const char* change; // on the company database before the run
        const char* tarea;  // the access row's
        const char* said;   // on the standard error ("": nothing of the menu table)
    } cases[] = {
        {"chosen as a deadlock victim", "arm deadlock OCNP_TAREA", "", "EXPORTACION DE ORDENES DE COMPRA", ""},
        {"the menu table missing", "", "ALTER TABLE TA_MENU RENAME TO TA_MENU_OTRA", "OCNP", "TA_MENU"},
    };
    const std::string company = (serverData / "EMPRESA.db").string();
    ASSERT_EQ(mainJob().exitCode, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ocnp::testing::execSql(company, "DELETE FROM Control_Acceso");
        if (*c.change) ocnp::testing::execSql(company, c.change);
        ASSERT_EQ(server->control("requests reset"), "ok 0");
        if (*c.arm) {
            ASSERT_EQ(server->control(c.arm).rfind("ok", 0), 0u);
        }
        const auto run = mainJob();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("PROCESO FINALIZADO"), std::string::npos) << run.err;
        EXPECT_EQ(requestsPerDatabase(*server)["EMPRESA"], total(kMainConnection) + 3);
        EXPECT_EQ(ocnp::testing::queryOne(company, "SELECT Tarea FROM Control_Acceso"), c.tarea);
        EXPECT_NE(ocnp::testing::queryOne(company, "SELECT EGRESO FROM Control_Acceso"), "<null>");
        if (*c.said) {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err.find("TA_MENU"), std::string::npos) << run.err;
        }
    }
}

// The viewer over the company database on the server.
class TdsViewerRoundTrips : public ocnp::testing::TdsViewerSite {
protected:
    // The requests `action` made, all on the one connection that was already open.
    template <typename F>
    int requestsOf(F&& action) {
        EXPECT_EQ(server->control("requests reset"), "ok 0");
        action();
        const std::vector<int> seen = requestsPerSession(*server);
        EXPECT_LE(seen.size(), 1u) << "no other connection";
        return seen.empty() ? 0 : seen[0];
    }
};

const std::vector<Trips> kListLoad = {{"the list's one statement", 1}};
const std::vector<Trips> kPick = {{"the voucher's lines", 1}};
const std::vector<Trips> kDeletionOfTwoLines = {
    {"transaction begun (the driver turns implicit transactions on)", 1},
    {"each line's delete, each with its own error treatment", 2},
    {"commit", 1},
    {"back to autocommit (the driver turns implicit transactions off)", 1},
};

TEST_F(TdsViewerRoundTrips, EachActionKeepsToItsBudget) {
    EXPECT_EQ(requestsOf([&] { viewer().CargarOC(); }), total(kListLoad)) << "budget:" << listed(kListLoad);
    const std::optional<size_t> row = ocnp::testing::rowWith(viewer().vouchers, "IdComprobante", "000200000004A");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(requestsOf([&] { viewer().voucherClicked(*row); }), total(kPick)) << "budget:" << listed(kPick);
    ASSERT_EQ(viewer().voucherLines.rowCount(), 3u);
    viewer().lineChecked(0, true);
    viewer().lineChecked(1, true);
    EXPECT_EQ(requestsOf([&] { viewer().CmdEliminar_Click(); }), total(kDeletionOfTwoLines))
        << "budget:" << listed(kDeletionOfTwoLines);
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 1);
}

// The start-up's settings read in one statement read what each key read on its own reads: any group,
// the key's case and trailing blanks as the server compares them, a missing key as one blank, a null
// value as nothing.
TEST_F(TdsViewerRoundTrips, SettingsReadAheadReadWhatEachKeyReads) {
    sql("DELETE FROM TA_CONFIGURACION WHERE CLAVE IN ('TituloClientes', 'CFondo', 'CLetra', 'CantidadDecimales');"
        "INSERT INTO TA_CONFIGURACION (CLAVE, GRUPO, VALOR) VALUES ('TITULOCLIENTES', 'OTRO', 'Socios'),"
        " ('CFondo  ', 'DATOS', '255'), ('CLetra', 'DATOS', NULL);");
    const char* keys[] = {"TituloClientes", "CFondo", "CLetra", "CantidadDecimales", "UTILIZARFECHADIA"};
    data::DB_Dll& db = data::DbPrincipal();
    std::optional<std::map<std::string, std::string>> ahead;
    EXPECT_EQ(requestsOf([&] { ahead = config::readKeysAhead(db, keys); }), 1);
    ASSERT_TRUE(ahead.has_value());
    for (const char* key : keys)
        EXPECT_EQ(ahead->at(key), config::Cfg(db, key)) << key;
    EXPECT_EQ(ahead->at("TituloClientes"), "Socios");
    EXPECT_EQ(ahead->at("CantidadDecimales"), " ");
    // Without the table the one statement fails, quietly: each key read on its own is then told.
    sql("ALTER TABLE TA_CONFIGURACION RENAME TO TA_CONFIGURACION_OTRA");
    EXPECT_FALSE(config::readKeysAhead(db, keys).has_value());
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
}

} // namespace

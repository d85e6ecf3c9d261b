// The real ocnp over FreeTDS against the TDS test server: `--check` row by row, and the site's
// connection options of [SQLServer] reaching the driver (a login that fails on the encryption says which
// key to change).
#include "base/Clock.h"
#include "demo/DemoDatabases.h"
#include "support/NeedsServer.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "support/TdsServerTls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ocnp;
using ocnp::testing::ProgramResult;
using ocnp::testing::runProgram;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class TdsSiteCheck : public ::testing::Test {
protected:
    void SetUp() override {
        demo::DemoOptions o;
        o.today = SystemClock().now().date();
        demo::createDemoDatabases(serverData.string(), o);
        fs::create_directories(app);
        server = std::make_unique<TdsServer>(
            serverData.string(),
            std::vector<std::string>{"EMPRESA:EMPRESA", "QD_ESTADISTICAS:QD_ESTADISTICAS"});
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
        OCNP_TDS_TEST_SERVER_ONLY("the demo's databases on the test server");
    }

    void settings(const std::string& sqlServerSection) {
        std::ofstream(app / "ZO000zi.INI", std::ios::binary) << "[SQLServer]\r\n" << sqlServerSection;
    }

    ProgramResult run(const std::string& option, const std::string& database = "EMPRESA",
                      const TdsServer* on = nullptr) {
        const fs::path none = tmp.path() / "nada";
        fs::create_directories(none);
        const std::string line = "@Server=" + (on ? on : server.get())->serverName() + ";@DbName=" + database +
                                 ";@Usuario=" + database + ";@UsuarioLogeado=ADMIN;@Password=" + database + ";";
        return runProgram(OCNP_EXE, {option, line},
                          ocnp::testing::withoutDisplay({{"OCNP_DATA_DIR", none.string()},
                                                         {"OCNP_APP_DIR", app.string()},
                                                         {"OCNP_DRIVE_C", (tmp.path() / "c").string()},
                                                         {"OCNP_ODBC_SQLSERVER_DRIVER", "<unset>"}}),
                          app.string());
    }

    static std::string row(const std::string& out, const std::string& name) {
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line.size() > 8 && line.compare(8, name.size(), name) == 0) return line;
        return {};
    }

    TempDir tmp;
    fs::path serverData = tmp.path() / "server";
    fs::path app = tmp.path() / "app";
    std::unique_ptr<TdsServer> server;
};

TEST_F(TdsSiteCheck, EveryCheckHoldsOverFreeTds) {
    const ProgramResult r = run("--check");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The driver is the one installed (no variable names it), the session reads dates day first, and the
    // branch databases answer through their linked-server names.
    EXPECT_EQ(row(r.out, "Controlador ODBC de SQL Server").rfind("[ OK ]  ", 0), 0u) << r.out;
    EXPECT_NE(row(r.out, "Controlador ODBC de SQL Server").find("\"FreeTDS\""), std::string::npos) << r.out;
    for (const char* name : {"Servidor y acceso", "Orden de las fechas de la sesión",
                             "Sucursal VADIREV por el servidor vinculado [DIDUV]",
                             "Sucursal DOROVAV por el servidor vinculado [RERARARA]"})
        EXPECT_EQ(row(r.out, name).rfind("[ OK ]  ", 0), 0u) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("Todo está bien."), std::string::npos) << r.out;
}

TEST_F(TdsSiteCheck, FailingRowsSayWhy) {
    const struct {
        const char* name;
        std::string section;
        std::string database;
        std::string failingRow, said, driverSaid;
    } cases[] = {
        // The test server offers no encryption: a site that demands it is told which key to change.
        {"EncryptionRequired", "Encrypt=yes\r\n", "EMPRESA", "Servidor y acceso", "Encrypt=no",
         "SQL Server]Unable to connect to data source)"},
        {"StrictNeedsDriver18", "Encrypt=strict\r\n", "EMPRESA", "Servidor y acceso", "ODBC Driver 18", ""},
        {"DriverNotInstalled", "Driver=ODBC Driver 99 for SQL Server\r\n", "EMPRESA",
         "Controlador ODBC de SQL Server", "no está instalado", ""},
        // The company database's own login, which the server does not know.
        {"LoginRefused", "", "SUCURSAL9", "Servidor y acceso", "rechazó el usuario «SUCURSAL9»",
         "SQL Server]Login failed for user 'SUCURSAL9'.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.section);
        const ProgramResult r = run("--check", c.database);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string failing = row(r.out, c.failingRow);
        EXPECT_EQ(failing.rfind("[FALLA] ", 0), 0u) << r.out;
        EXPECT_NE(failing.find(c.said), std::string::npos) << r.out;
        // Support reads the driver's own words after the operator's, where the driver said something.
        if (!c.driverSaid.empty()) {
            EXPECT_NE(failing.find(c.driverSaid), std::string::npos) << r.out;
        }
        // What needs the connection is not checked without it, and counts as failing.
        EXPECT_EQ(row(r.out, "Orden de las fechas de la sesión").rfind("[FALLA] ", 0), 0u) << r.out;
        EXPECT_NE(row(r.out, "Orden de las fechas de la sesión").find("sin conexión"), std::string::npos);
        EXPECT_EQ(row(r.out, "Carpeta de la aplicación").rfind("[ OK ]  ", 0), 0u) << r.out;
    }
}

// The main job with the same setting: start-up ends with exit 1 and the message names the key.
TEST_F(TdsSiteCheck, RequiredEncryptionRefusedNamesTheSetting) {
    settings("Encrypt=yes\r\nTrustServerCertificate=yes\r\n");
    const ProgramResult r = run("--batch");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Encrypt=no en la sección [SQLServer] de ZO000zi.INI"), std::string::npos) << r.err;
    // The same site with encryption left to the server connects and exports.
    settings("Encrypt=no\r\n");
    const ProgramResult ok = run("--batch");
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
}

// A server with a certificate (self-signed, as most sites have), offering or requiring encryption: the
// site's Encrypt reaches FreeTDS, the server's record shows what was negotiated, and a site whose setting
// the server refuses is told which key to change.
TEST_F(TdsSiteCheck, EncryptSettingAgainstAServerWithACertificate) {
    using ocnp::testing::TdsCertificate;
    const TempDir certDir;
    const TdsCertificate cert(certDir.str());
    ASSERT_TRUE(cert.ok());
    const struct {
        TdsCertificate::Encryption server;
        const char* section;
        bool connects;
        long encryptedSessions; // sessions encrypted throughout, by the server's count
        const char* said;
    } cases[] = {
        {TdsCertificate::Offer, "", true, 0, ""},
        {TdsCertificate::Offer, "Encrypt=yes\r\n", true, 1, ""},
        {TdsCertificate::Offer, "Encrypt=no\r\n", true, 0, ""},
        {TdsCertificate::Require, "", true, 1, ""},
        {TdsCertificate::Require, "Encrypt=no\r\n", false, 0, "quite Encrypt=no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server == TdsCertificate::Require ? "exige; " : "ofrece; ") + c.section);
        TdsServer tls(serverData.string(), {"EMPRESA:EMPRESA", "QD_ESTADISTICAS:QD_ESTADISTICAS"},
                      cert.serverOptions(c.server));
        ASSERT_TRUE(tls.skipReason().empty()) << tls.skipReason();
        settings(c.section);
        const ProgramResult r = run("--check", "EMPRESA", &tls);
        EXPECT_EQ(r.exitCode, c.connects ? 0 : 1) << r.out << r.err;
        const std::string login = row(r.out, "Servidor y acceso");
        EXPECT_EQ(login.rfind(c.connects ? "[ OK ]  " : "[FALLA] ", 0), 0u) << r.out;
        EXPECT_NE(login.find(c.said), std::string::npos) << r.out;
        if (c.connects) {
            EXPECT_EQ(ocnp::testing::tlsCount(tls, "sessions"), c.encryptedSessions) << r.out;
        }
    }
}

} // namespace

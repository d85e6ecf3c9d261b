// The real ocnp in batch mode against SQL Server as FreeTDS meets it (the TDS test server), side by side
// with the same run on the embedded engine: the same export files byte for byte, the configuration key
// written at start-up, the access-log row closed at exit.
#include "base/Clock.h"
#include "support/EmbeddedFixture.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "support/TdsServerTls.h"
#include "support/TdsSite.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>

using namespace ocnp;
using ocnp::testing::execSql;
using ocnp::testing::exportFiles;
using ocnp::testing::ProgramResult;
using ocnp::testing::queryOne;
using ocnp::testing::runProgram;
using ocnp::testing::slurp;
using ocnp::testing::TdsCertificate;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
using ocnp::testing::tlsCount;
namespace fs = std::filesystem;

namespace {

class TdsMainJob : public ocnp::testing::TdsSite {
protected:
    // Orders on both sides of the window, with a day above 12 among them: read month first, the system's
    // day/month texts would pick other orders or fail.
    std::string firstBranchRows() const override {
        return R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0001000000010', '211010186', datetime('now', 'localtime', 'start of day', '-2 days')),
 ('OC', '0001000000011', '211010186', datetime('now', 'localtime', 'start of day', '-9 days', '+13 hours')),
 ('OC', '0001000000003', '211010186', datetime('now', 'localtime', 'start of day', '-11 days')),
 ('OC', '0001000000004', '123', datetime('now', 'localtime', 'start of day', '-1 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0001000000010', 1, 'ART-1', 'UN', 12), ('OC', '0001000000010', 2, 'CAÑO', NULL, 2.75),
 ('OC', '0001000000011', 1, 'ART-2', 'KG', 1.125),
 ('OC', '0001000000003', 1, 'VIEJO', 'UN', 1), ('OC', '0001000000004', 1, 'OTRA', 'UN', 1);
)";
    }

    void exportsTheSameFilesAsTheEmbeddedEngine();
};

// The main job on the embedded engine and then against the server: the same files, settings and
// access-log row.
void TdsMainJob::exportsTheSameFilesAsTheEmbeddedEngine() {
    ProgramResult local = runEmbedded("local");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    ProgramResult remote = runOnServer("remote");
    EXPECT_EQ(remote.signal, 0) << remote.err;
    EXPECT_EQ(remote.exitCode, 0) << remote.err;
    EXPECT_NE(remote.err.find("PROCESO FINALIZADO"), std::string::npos) << remote.err;

    const auto expected = exportFiles(drive("local"));
    const std::string late =
        "OC_DIDUV/OC_0001000000011_" + SystemClock().now().date().addDays(-9).format("dd_mm_yyyy") + ".txt";
    ASSERT_EQ(expected.count(late), 1u) << "the order nine days back is inside the window";
    EXPECT_EQ(expected.at(late), "ART-2,KG,1.125\r\n");
    EXPECT_EQ(exportFiles(drive("remote")), expected);

    const std::string company = (serverData / "EMPRESA.db").string();
    // The configuration the start-up writes through updatable result sets ends as on the embedded engine.
    const std::string settings =
        "SELECT group_concat(CLAVE || '|' || ifnull(GRUPO, '') || '=' || ifnull(VALOR, ''), "
        "';') FROM (SELECT * FROM TA_CONFIGURACION ORDER BY CLAVE, GRUPO)";
    for (const char* db : {"EMPRESA.db", "QD_ESTADISTICAS.db"})
        EXPECT_EQ(queryOne((serverData / db).string(), settings),
                  queryOne((embeddedData / db).string(), settings))
            << db;
    // The access-log row, written at the start and found again (and closed) at exit.
    EXPECT_EQ(queryOne(company, "SELECT COUNT(*) FROM Control_Acceso"), "1");
    EXPECT_EQ(queryOne(company, "SELECT Usuario FROM Control_Acceso"), "ADMIN");
    EXPECT_NE(queryOne(company, "SELECT EGRESO FROM Control_Acceso"), "<null>") << remote.err;
}

TEST_F(TdsMainJob, ExportsTheSameFilesAsTheEmbeddedEngine) {
    OCNP_TDS_TEST_SERVER_ONLY("the demo's company and branch databases as files, compared with the embedded "
                              "engine over the same files");
    exportsTheSameFilesAsTheEmbeddedEngine();
}

// A server that requires encryption, with the program's default client settings: every session the main
// job opens is encrypted from the login on, and the export is the same.
class TdsMainJobEncrypted : public TdsMainJob {
protected:
    // Without the certificate file the server does not start, and SetUp says so.
    std::vector<std::string> serverOptions() override {
        return certificate.serverOptions(TdsCertificate::Require);
    }
    TempDir certificateDir;
    TdsCertificate certificate{certificateDir.str()};
};

TEST_F(TdsMainJobEncrypted, ExportsTheSameFilesOverEncryptedSessions) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's certificate and its record of each session");
    exportsTheSameFilesAsTheEmbeddedEngine();
    EXPECT_GT(tlsCount(*server, "sessions"), 0);
    EXPECT_EQ(tlsCount(*server, "sessions"), tlsCount(*server, "logins"));
    EXPECT_EQ(tlsCount(*server, "plain-logins"), 0);
    EXPECT_GT(tlsCount(*server, "tls-requests"), 0);
    EXPECT_EQ(tlsCount(*server, "plain-requests"), 0);
}

// A branch whose ids and codes are char(n): SQL Server sends them padded to their length, and the export
// writes them as stored, blanks included, in the file's name and in its lines (nothing is trimmed).
TEST_F(TdsMainJob, FixedLengthIdsAndCodesAreWrittenAsStored) {
    OCNP_TDS_TEST_SERVER_ONLY("a branch database made as a file with char(n) columns");
    const fs::path file = serverData / "VADIREV.db";
    fs::remove(file);
    execSql(file.string(), R"(
CREATE TABLE C_MV_CPTE (TC VARCHAR(4) COLLATE NOCASE, IDCOMPROBANTE CHAR(8) COLLATE NOCASE,
  CUENTA VARCHAR(15) COLLATE NOCASE, FECHA DATETIME);
CREATE TABLE C_MV_CPTEINSUMOS (TC VARCHAR(4) COLLATE NOCASE, IDCOMPROBANTE CHAR(8) COLLATE NOCASE,
  IDARTICULO CHAR(10) COLLATE NOCASE, IDUNIDAD NCHAR(4) COLLATE NOCASE, CANTIDAD DECIMAL(18,4));
INSERT INTO C_MV_CPTE VALUES ('OC', 'P-7', '211010186', datetime('now', 'localtime', 'start of day', '-1 days'));
INSERT INTO C_MV_CPTEINSUMOS VALUES ('OC', 'P-7', 'ART-1', 'UN', 12), ('OC', 'P-7', 'CAÑO', NULL, 2.5);
)");
    ProgramResult remote = runOnServer("remote");
    EXPECT_EQ(remote.exitCode, 0) << remote.err;
    const std::string name =
        "OC_DIDUV/OC_P-7     _" + SystemClock().now().date().addDays(-1).format("dd_mm_yyyy") + ".txt";
    const auto files = exportFiles(drive("remote"));
    ASSERT_EQ(files.count(name), 1u) << (files.empty() ? std::string("(none)") : files.begin()->first);
    EXPECT_EQ(files.at(name), "ART-1     ,UN  ,12\r\nCA\xD1O      ,,2.5\r\n");
}

// The link is cut while the first branch's rows are being read, hundreds of orders after the first: the
// data layer connects again, the statement runs again, and every order is written once, byte for byte as
// on the embedded engine. The server's count of logins shows the one reconnection.
TEST_F(TdsMainJob, ALinkCutWhileTheOrdersAreReadIsTakenUpAgainAndEveryOrderIsWrittenOnce) {
    OCNP_TDS_TEST_SERVER_ONLY(
        "cuts the session after a number of rows through the test server's control port");
    const std::string orders = R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA)
  SELECT 'OC', printf('0002%09d', i), '211010186', datetime('now', 'localtime', 'start of day', '-1 days') FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400),
  l(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM l WHERE j < 5)
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD)
  SELECT 'OC', printf('0002%09d', i), j, 'ART-' || j, 'UN', i * 10 + j FROM n, l;
)";
    for (const fs::path& data : {embeddedData, serverData})
        execSql((data / "VADIREV.db").string(), orders);
    ProgramResult local = runEmbedded("local");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const auto expected = exportFiles(drive("local"));
    ASSERT_GT(expected.size(), 400u);

    auto logins = [&] { return tlsCount(*server, "plain-logins"); };
    long before = logins();
    ProgramResult clean = runOnServer("clean");
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const long perRun = logins() - before;

    ASSERT_EQ(server->control("arm midread 1200 C_MV_CPTEINSUMOS").rfind("ok", 0), 0u);
    before = logins();
    ProgramResult cut = runOnServer("cut");
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(logins() - before, perRun + 1) << "one login more: the reconnection";
    EXPECT_EQ(exportFiles(drive("cut")), expected);
}

// The program logs in to the server as its company database; the operator is refused by the program.
TEST_F(TdsMainJob, RefusedOperatorEndsWithOne) {
    OCNP_TDS_TEST_SERVER_ONLY(
        "the program's own logins and databases (QD_ESTADISTICAS, EMPRESA) on the server");
    const fs::path none = tmp.path() / "nada";
    fs::create_directories(none);
    // The application folder exists, so that start-up gets as far as the login.
    fs::create_directories(tmp.path() / "app");
    const std::string line =
        "@Server=" + server->serverName() + ";@DbName=EMPRESA;@Usuario=VENTAS;@Password=equivocada;";
    ProgramResult r = runProgram(OCNP_EXE, {"--batch", line},
                                 ocnp::testing::siteEnvironment({none, tmp.path() / "app", tmp.path() / "c"}),
                                 tmp.path().string());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("El usuario o clave en la base de datos es incorrecto!"), std::string::npos)
        << r.err;
    EXPECT_EQ(queryOne((serverData / "EMPRESA.db").string(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_FALSE(fs::exists(tmp.path() / "c" / "OC_DIDUV"));
}

// A user table the program cannot read at login ends start-up with one, without a word to the operator;
// the error log in the application folder says why.
TEST_F(TdsMainJob, AnUnreadableUserTableEndsStartUpWithoutAMessage) {
    OCNP_TDS_TEST_SERVER_ONLY("the company database as a file, its user table renamed");
    execSql((serverData / "EMPRESA.db").string(), "ALTER TABLE TA_USUARIOS RENAME TO TA_USUARIOS_OTRA");
    ProgramResult r = runOnServer("remote");
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* said : {"AbrirRecordset", "Error ", "ta_usuarios", "TA_USUARIOS", "Atencion"})
        EXPECT_EQ(r.err.find(said), std::string::npos) << said << " in:\n" << r.err;
    const std::string log = slurp((tmp.path() / "remote" / "app" / "QDERR.LOG").string());
    EXPECT_NE(log.find("UsuarioValido"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid object name 'ta_usuarios'"), std::string::npos) << log;
    EXPECT_EQ(queryOne((serverData / "EMPRESA.db").string(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_FALSE(fs::exists(tmp.path() / "remote" / "c" / "OC_DIDUV"));
}

// The second branch's orders wait for another program's lock on its database until the time-out: one
// wait, its error said once, and the first branch's summary shows its own seconds.
TEST_F(TdsMainJob, ASecondBranchHeldUpByALockWaitsOnceAndIsNotChargedToTheFirst) {
    OCNP_TDS_TEST_SERVER_ONLY("another program's lock on the second branch's database file");
    execSql((serverData / "QD_ESTADISTICAS.db").string(),
            "UPDATE TA_CONFIGURACION SET VALOR = '2' WHERE CLAVE = 'TimeOut'");
    ASSERT_EQ(queryOne((serverData / "QD_ESTADISTICAS.db").string(),
                       "SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'TimeOut'"),
              "2");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((serverData / "DOROVAV.db").string().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    ProgramResult r = runOnServer("remote");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_NE(r.exitCode, 0) << r.err;
    auto times = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(times("Tiempo de espera agotado"), 1u) << r.err;
    EXPECT_EQ(times("Timeout expired"), 0u) << "the driver's words go to the error log: " << r.err;
    EXPECT_EQ(times("AbrirRecordset"), 1u) << r.err;
    EXPECT_LT(elapsed, 4.0) << "one time-out of 2 s, not two";
    // "<folder>/OC_DIDUV: 2 archivos, 3 líneas, 0.00 s"
    const size_t summary = r.err.find("OC_DIDUV: ");
    ASSERT_NE(summary, std::string::npos) << r.err;
    const size_t line = r.err.find('\n', summary);
    const std::string first = r.err.substr(summary, line - summary);
    const size_t comma = first.rfind(", ");
    ASSERT_NE(comma, std::string::npos) << first;
    EXPECT_LT(std::stod(first.substr(comma + 2)), 0.5)
        << first << ": the first branch is not charged with the wait";
}

} // namespace

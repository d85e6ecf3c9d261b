// Bad input that reaches the real program: an operator whose name holds an apostrophe, and a timing log
// or export folder that cannot be written. The program must neither crash nor lose what it had written.
#include "support/DemoSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace ocnp;
using ocnp::testing::execSql;
using ocnp::testing::filesIn;
using ocnp::testing::queryOne;
using ocnp::testing::ProgramResult;
using ocnp::testing::slurp;
namespace fs = std::filesystem;

namespace {

std::string menuLine(const std::string& operatorName) {
    return "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=" + operatorName +
           ";@Password=EMPRESA;";
}

class Hardening : public ::testing::Test, protected ocnp::testing::DemoSite {
protected:
    void SetUp() override {
        // One recent order in each branch; the article code of the first holds an apostrophe.
        branch("VADIREV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0001000000010', '211010186', datetime('now', 'localtime', 'start of day', '-2 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0001000000010', 1, 'O''RING', 'UN', 3);
)");
        branch("DOROVAV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0002000000001', '211010186', datetime('now', 'localtime', 'start of day', '-1 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0002000000001', 1, 'X', 'KG', 0.5);
)");
    }

    // An operator like ADMIN under another name.
    void addOperatorLikeAdmin(const std::string& name) {
        std::string quoted;
        for (char c : name)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        execSql(company(), "CREATE TEMP TABLE copia AS SELECT * FROM TA_USUARIOS WHERE NOMBRE = 'ADMIN';"
                           "UPDATE copia SET NOMBRE = '" +
                               quoted +
                               "';"
                               "INSERT INTO TA_USUARIOS SELECT * FROM copia;");
    }

    fs::path timingLog() const { return app / "V_MV_VENTAS_startup_perf.log"; }
};

// The operator's name, typed on the command line, reaches the user check, the task lookup and the
// access-log row; each must see the name itself, apostrophe included.
TEST_F(Hardening, OperatorNameWithApostropheReachesTheDatabaseAsTyped) {
    addOperatorLikeAdmin("O'BRIEN");
    ProgramResult r = run({"--batch", menuLine("O'BRIEN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(queryOne(company(), "SELECT COUNT(*) FROM Control_Acceso"), "1");
    EXPECT_EQ(queryOne(company(), "SELECT Usuario FROM Control_Acceso"), "O'BRIEN");
    EXPECT_EQ(queryOne(company(), "SELECT NombreUsuario FROM Control_Acceso"), "O'BRIEN");
    EXPECT_NE(queryOne(company(), "SELECT EGRESO FROM Control_Acceso"), "<null>") << "the exit finds its row";
    // A stored code with an apostrophe travels to the export file unchanged.
    const fs::path folder = drive / "OC_DIDUV";
    ASSERT_EQ(filesIn(folder).size(), 1u);
    EXPECT_EQ(slurp((folder / *filesIn(folder).begin()).string()), "O'RING,UN,3\r\n");
}

// An apostrophe that would close the literal early is a wrong password, never a way in.
TEST_F(Hardening, ApostropheInTheOperatorNameIsNoWayAroundTheUserCheck) {
    ProgramResult r = run({"--batch", menuLine("X' OR '1'='1")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(queryOne(company(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_FALSE(fs::exists(drive / "OC_DIDUV"));
}

// A timing log that cannot be opened (a folder stands in its place) costs the log, not the run.
TEST_F(Hardening, TimingLogThatCannotBeWrittenNeverStopsTheRun) {
    fs::create_directories(timingLog());
    ProgramResult r = run({"--batch", menuLine("ADMIN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesIn(drive / "OC_DIDUV").size(), 1u);
    EXPECT_EQ(filesIn(drive / "OC_RERARARA").size(), 1u);
    EXPECT_TRUE(fs::is_directory(timingLog()));
}

// What earlier runs wrote to the timing log stays; this run's lines come after it.
TEST_F(Hardening, TimingLogKeepsWhatWasAlreadyWritten) {
    const std::string earlier = "01/01/2026 08:00:00 | PERF | corrida anterior | 0\r\n";
    std::ofstream(timingLog(), std::ios::binary) << earlier;
    ProgramResult r = run({"--batch", menuLine("ADMIN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = slurp(timingLog().string());
    EXPECT_EQ(log.substr(0, earlier.size()), earlier);
    EXPECT_NE(log.find("VerificaConexion fin", earlier.size()), std::string::npos) << log;
}

// The second branch's folder cannot be made (a file holds its name): the run stops with code 2, the
// first branch's new file and an older export beside it stay, and the blocking file is untouched.
TEST_F(Hardening, ExportFolderThatCannotBeWrittenLosesNothingAlreadyWritten) {
    fs::create_directories(drive / "OC_DIDUV");
    std::ofstream(drive / "OC_DIDUV" / "OC_0001000000001_01_01_2026.txt", std::ios::binary)
        << "VIEJO,UN,1\r\n";
    std::ofstream(drive / "OC_RERARARA", std::ios::binary) << "no es una carpeta";
    ProgramResult r = run({"--batch", menuLine("ADMIN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(filesIn(drive / "OC_DIDUV").size(), 2u);
    EXPECT_EQ(slurp((drive / "OC_DIDUV" / "OC_0001000000001_01_01_2026.txt").string()), "VIEJO,UN,1\r\n");
    EXPECT_EQ(slurp((drive / "OC_RERARARA").string()), "no es una carpeta");
    EXPECT_NE(queryOne(company(), "SELECT EGRESO FROM Control_Acceso"), "<null>") << "the exit is recorded";
}

// The export file itself cannot be created (a folder holds its name): code 2, no crash, the folder stays.
TEST_F(Hardening, ExportFileThatCannotBeCreatedEndsWithTwo) {
    const std::string day = SystemClock().now().date().addDays(-2).format("dd_mm_yyyy");
    fs::create_directories(drive / "OC_DIDUV" / ("OC_0001000000010_" + day + ".txt"));
    ProgramResult r = run({"--batch", menuLine("ADMIN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(fs::is_directory(drive / "OC_DIDUV" / ("OC_0001000000010_" + day + ".txt")));
}

// An error on the way (a branch database is missing) while the error log cannot be written: the error
// still reaches the operator and the run ends with code 2, not a crash.
TEST_F(Hardening, ErrorLogThatCannotBeWrittenStillReportsTheError) {
    fs::create_directories(app / "QDERR.LOG");
    fs::remove(data / "DOROVAV.db");
    ProgramResult r = run({"--batch", menuLine("ADMIN")});
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("La exportación se detuvo"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(drive / "OC_DIDUV").size(), 1u) << "the first branch's file stays";
}

} // namespace

// The real ocnp executable in batch mode on real database files: exit codes, export files byte for
// byte, the access-log row, the timing log, and bad command lines.
#include "support/DemoSite.h"
#include "support/Platform.h"

#include "base/Cp1252.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

using namespace ocnp;
using ocnp::testing::execSql;
using ocnp::testing::filesIn;
using ocnp::testing::queryOne;
using ocnp::testing::ProgramResult;
using ocnp::testing::slurp;
namespace fs = std::filesystem;

namespace {

// The full command line of a menu start: embedded server, the EMPRESA company database and ADMIN
// as the logged user the access-log row must show. Tests that want a refused or unknown login
// build their own line.
const std::string kMenuLine =
    "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;@Caja=1;";

// Each test gets a fresh demo site from the DemoSite base (the drive, app, data and tmp folders
// and the company() database), with the two branches below filled in by SetUp.
class BatchRun : public ::testing::Test, protected ocnp::testing::DemoSite {
protected:
    // The VADIREV rows cover three cases the export must tell apart. Order ...010, two days back
    // on account 211010186, is exported. Order ...003, eleven days back, falls outside the window.
    // Order ...004 is on account 123 and is left out. CAÑO with a NULL unit checks the empty field
    // and the one-byte Ñ.
    void SetUp() override {
        // Small branches with known lines, dated relative to today as the server sees it.
        branch("VADIREV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0001000000010', '211010186', datetime('now', 'localtime', 'start of day', '-2 days')),
 ('OC', '0001000000003', '211010186', datetime('now', 'localtime', 'start of day', '-11 days')),
 ('OC', '0001000000004', '123', datetime('now', 'localtime', 'start of day', '-1 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0001000000010', 1, 'ART-1', 'UN', 12), ('OC', '0001000000010', 2, 'CAÑO', NULL, 2.75),
 ('OC', '0001000000003', 1, 'VIEJO', 'UN', 1), ('OC', '0001000000004', 1, 'OTRA', 'UN', 1);
)");
        // DOROVAV's only order is ten days back, the edge the first test expects inside the
        // window. Its quantity 0.5 checks that a fraction is written as it stands.
        branch("DOROVAV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0002000000001', '211010186', datetime('now', 'localtime', 'start of day', '-10 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0002000000001', 1, 'X', 'KG', 0.5);
)");
    }

    // Every program run in this fixture goes through here, so on Windows every output is checked
    // for CR LF. EXPECT does not stop the test, so the result still reaches the caller's own
    // checks.
    ProgramResult run(const std::vector<std::string>& args) {
        ProgramResult r = DemoSite::run(args);
#ifdef _WIN32
        // Every message a Windows console would show ends its lines in CR LF: the connection
        // messages' lone CRs included.
        EXPECT_EQ(ocnp::testing::firstLineEndNotCrLf(r.rawErr), std::string::npos) << r.rawErr;
        EXPECT_EQ(ocnp::testing::firstLineEndNotCrLf(r.rawOut), std::string::npos) << r.rawOut;
#endif
        return r;
    }

    // Today's date on this machine's clock, moved daysBack days back and formatted with pattern.
    // With "dd_mm_yyyy" it gives the date suffix of an export file's name.
    static std::string dayText(int daysBack, const char* pattern) {
        return SystemClock().now().date().addDays(-daysBack).format(pattern);
    }
};

TEST_F(BatchRun, CompleteExportEndsWithZero) {
    ProgramResult r = run({"--batch", kMenuLine});
    // ASSERT rather than EXPECT: after a crash the exit code, files and logs below mean nothing.
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The export file names pair each folder with its branch: VADIREV's voucher is in OC_DIDUV,
    // DOROVAV's in OC_RERARARA.
    const fs::path f1 = drive / "OC_DIDUV", f2 = drive / "OC_RERARARA";
    const std::string n1 = "OC_0001000000010_" + dayText(2, "dd_mm_yyyy") + ".txt";
    const std::string n2 = "OC_0002000000001_" + dayText(10, "dd_mm_yyyy") + ".txt";
    EXPECT_EQ(filesIn(f1), std::set<std::string>{n1}) << "older orders and other accounts are left out";
    // Compared byte for byte. Lines end in CR LF, the NULL unit leaves an empty field between two
    // commas, and the Ñ of CAÑO is the single byte \xD1, not UTF-8.
    EXPECT_EQ(slurp((f1 / n1).string()), "ART-1,UN,12\r\nCA\xD1O,,2.75\r\n");
    EXPECT_EQ(filesIn(f2), std::set<std::string>{n2}) << "the tenth day back is inside the window";
    EXPECT_EQ(slurp((f2 / n2).string()), "X,KG,0.5\r\n");
    // The two spaces before the newline are part of the expected closing message.
    EXPECT_NE(r.err.find("PROCESO FINALIZADO  \n"), std::string::npos) << r.err;
    // One line per branch as it ends, before the closing message.
    const size_t line1 = r.err.find(f1.string() + ": 1 archivos, 2 líneas, ");
    const size_t line2 = r.err.find(f2.string() + ": 1 archivos, 1 líneas, ");
    ASSERT_NE(line1, std::string::npos) << r.err;
    ASSERT_NE(line2, std::string::npos) << r.err;
    EXPECT_LT(line1, line2);
    EXPECT_LT(line2, r.err.find("PROCESO FINALIZADO"));
    // A temporary ".part" name must never reach the operator's messages.
    EXPECT_EQ(r.err.find(".part"), std::string::npos);

    // One access-log row, closed.
    EXPECT_EQ(queryOne(company(), "SELECT COUNT(*) FROM Control_Acceso"), "1");
    EXPECT_EQ(queryOne(company(), "SELECT Usuario FROM Control_Acceso"), "ADMIN");
    // A NULL EGRESO would mean the run's exit was never written to the row; "<null>" is how
    // queryOne reports it.
    EXPECT_NE(queryOne(company(), "SELECT EGRESO FROM Control_Acceso"), "<null>");

    // The timing log: the labels of the start-up, in order.
    std::string log = slurp((app / "V_MV_VENTAS_startup_perf.log").string());
    // at moves just past each label found, so each label must come after the one before it. A
    // missing or out-of-order label stops the test and prints the whole log.
    size_t at = 0;
    for (const char* label : {"VerificaConexion inicio", "VerificaConexion parametros", "VerificaConexion ObtieneIP",
                              "VerificaConexion OpenServerADODB", "VerificaConexion VerificaConexionQD",
                              "VerificaConexion CfgMasUsadas", "VerificaConexion UsuarioValido ok",
                              "VerificaConexion RegistraIngresoTarea", "VerificaConexion fin"}) {
        size_t p = log.find(std::string(" | PERF | ") + label + " | ", at);
        ASSERT_NE(p, std::string::npos) << label << "\n" << log;
        at = p + 1;
    }
    // No #ifdef here: the timing log uses CR LF on every platform.
    EXPECT_NE(log.find("\r\n"), std::string::npos);
    // Start-up creates the lookup catalogue in the application folder;
    // LookupCatalogueThatCannotBeCreatedEndsWithOne covers the case where it cannot.
    EXPECT_TRUE(fs::exists(app / "consultas.qdn"));
}

// The login is refused before any work starts: exit code 1, no access row, no export folder.
TEST_F(BatchRun, RefusedLoginEndsWithOneAndLeavesNoAccessRow) {
    ProgramResult r =
        run({"--batch", "@Server=(embedded);@DbName=EMPRESA;@Usuario=VENTAS;@Password=equivocada;"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("El usuario o clave en la base de datos es incorrecto!"), std::string::npos) << r.err;
    EXPECT_EQ(queryOne(company(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_FALSE(fs::exists(drive / "OC_DIDUV"));
}

TEST_F(BatchRun, UnknownDatabaseEndsWithOne) {
    ProgramResult r = run({"--batch", "@Server=(embedded);@DbName=NOEXISTE;@Usuario=X;@Password=NOEXISTE;"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(" Error de Conexion a Base de Datos"), std::string::npos) << r.err;
    // Opening an unknown database must not create an empty file under that name.
    EXPECT_FALSE(fs::exists(data / "NOEXISTE.db"));
}

TEST_F(BatchRun, MissingBranchDatabaseEndsWithTwo) {
    // Removing the second branch's database makes the export stop partway: exit code 2, the first
    // branch's file kept, no closing message, yet the exit is still recorded.
    fs::remove(data / "DOROVAV.db");
    ProgramResult r = run({"--batch", kMenuLine});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("La exportación se detuvo"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(drive / "OC_DIDUV").size(), 1u) << "the first branch's file stays";
    const size_t line1 = r.err.find((drive / "OC_DIDUV").string() + ": 1 archivos, 2 líneas, ");
    ASSERT_NE(line1, std::string::npos) << r.err;
    EXPECT_LT(line1, r.err.find("La exportación se detuvo")) << "the first branch is reported complete first";
    EXPECT_EQ(r.err.find("PROCESO FINALIZADO"), std::string::npos);
    EXPECT_NE(queryOne(company(), "SELECT EGRESO FROM Control_Acceso"), "<null>") << "the exit is recorded";
}

TEST_F(BatchRun, ExportFolderThatCannotBeCreatedEndsWithTwo) {
    fs::create_directories(drive);
    // A plain file standing where the first export folder goes makes creating that folder fail.
    std::ofstream((drive / "OC_DIDUV").string()) << "un archivo, no una carpeta";
    ProgramResult r = run({"--batch", kMenuLine});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("No se pudo crear la carpeta"), std::string::npos) << r.err;
    // The second branch is never started once the first fails.
    EXPECT_FALSE(fs::exists(drive / "OC_RERARARA"));
    // The operator reads Spanish only; the system's own words are kept in the error log.
    EXPECT_EQ(r.err.find("Not a directory"), std::string::npos) << r.err;
    EXPECT_NE(slurp((app / "QDERR.LOG").string()).find("Not a directory"), std::string::npos);
}

// A branch database the export cannot read (its lines' table gone): the operator reads Spanish, the
// engine's own words are kept in the error log.
TEST_F(BatchRun, AnEnginesRefusalIsToldInSpanishAndItsOwnWordsLogged) {
    // The table is dropped after SetUp, so DOROVAV's order cannot be read, while VADIREV still
    // exports first.
    execSql((data / "DOROVAV.db").string(), "DROP TABLE C_MV_CPTEINSUMOS;");
    ProgramResult r = run({"--batch", kMenuLine});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("No existe en la base de datos la tabla o vista"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no such table"), std::string::npos) << r.err;
    const std::string log = slurp((app / "QDERR.LOG").string());
    EXPECT_NE(log.find("no such table"), std::string::npos) << log;
}

TEST_F(BatchRun, LinkedServerNamesFromTheSettingsFile) {
    // Each case is a settings file, the exit code expected and a message expected. Names that
    // would let text into the query are refused, with exit code 2, before anything is exported.
    const struct {
        const char* ini;
        int exitCode;
        const char* said;
    } cases[] = {
        {"ServidorSucursal1=DIDUV\r\nServidorSucursal2=[RERARARA]\r\n", 0, "PROCESO FINALIZADO"},
        {"ServidorSucursal1=\r\n", 0, "PROCESO FINALIZADO"}, // the company's own server
        {"ServidorSucursal1=[DIDUV].[VADIREV].[dbo].[C_MV_CPTE] A; DELETE FROM C_MV_CPTE; --\r\n", 2,
         "El servidor vinculado ServidorSucursal1 de ZO000zi.INI no es un nombre válido"},
        {"ServidorSucursal2=RERARARA]\r\n", 2,
         "El servidor vinculado ServidorSucursal2 de ZO000zi.INI no es un nombre válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case starts with no export folders, so "nothing is exported" proves this case wrote
        // nothing.
        fs::remove_all(drive);
        // Binary mode keeps the CR LF as written. branchFolderKeys supplies the export folder
        // keys, and c.ini adds the linked-server keys after them.
        std::ofstream((app / "ZO000zi.INI").string(), std::ios::binary)
            << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive) << c.ini;
        ProgramResult r = run({"--batch", kMenuLine});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (c.exitCode == 2) {
            EXPECT_FALSE(fs::exists(drive / "OC_DIDUV")) << "nothing is exported";
        } else {
            EXPECT_EQ(filesIn(drive / "OC_DIDUV").size(), 1u);
        }
    }
    // VADIREV still holds its three orders, so the DELETE in the third case never ran.
    EXPECT_EQ(queryOne((data / "VADIREV.db").string(), "SELECT COUNT(*) FROM C_MV_CPTE"), "3");
}

TEST_F(BatchRun, LookupCatalogueThatCannotBeCreatedEndsWithOne) {
    OCNP_SKIP_ON_WINDOWS("a symbolic link needs a privilege that Windows does not give a test");
    // A link into a folder that does not exist: not even an administrator can create the file.
    fs::create_symlink(tmp.path() / "no" / "hay" / "consultas.qdn", app / "consultas.qdn");
    ProgramResult r = run({"--batch", kMenuLine});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(queryOne(company(), "SELECT COUNT(*) FROM Control_Acceso"), "0");
    EXPECT_FALSE(fs::exists(drive / "OC_DIDUV"));
    // QDERR.LOG is written in Windows-1252, so it is converted before searching for the accented
    // message.
    EXPECT_NE(cp1252ToUtf8(slurp((app / "QDERR.LOG").string())).find("No se pudo crear el catálogo de consultas"),
              std::string::npos);
}

TEST_F(BatchRun, NoCommandLineAsksForTheConnectionAndEndsWhenCancelled) {
    // Without connection keys the program names the frmAcceso form and ends with 1 when no
    // connection is given.
    ProgramResult r = run({"--batch"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("frmAcceso"), std::string::npos) << r.err;
}

TEST_F(BatchRun, MalformedCommandLinesNeverCrash) {
    // A fixed seed gives the same junk lines on every run, so a failure can be repeated.
    std::mt19937 rng(20261212);
    std::vector<std::string> lines = {
        "@Server=(embedded)@DbName=EMPRESA",                  // no ";"
        "@Server==(embedded);;@DbName=EMPRESA;@Usuario=;",    // stray "=", empty values
        "@Server=;@DbName=;@Usuario=;@Password=;",            // everything empty
        "@ParametroAdicional",                                // key alone
        "@Server=(embedded);@DbName=" + std::string(5000, 'E') + ";@Usuario=U;", // very long value
        "@UsuarioLogeado=ADMIN;@Usuario=EMPRESA;@Server=(embedded);@DbName=EMPRESA;@Password=EMPRESA;",
    };
    for (int i = 0; i < 4; ++i) {
        std::string junk;
        // Bytes from 1 to 255: never a NUL, which an argument string cannot hold.
        for (int k = 0; k < 200; ++k) junk += static_cast<char>(1 + rng() % 255);
        lines.push_back(junk);
    }
    for (const auto& line : lines) {
        ProgramResult r = run({"--batch", line});
        EXPECT_EQ(r.signal, 0) << "crashed on: " << line.substr(0, 80);
        // Any of the program's three exit codes passes; only a signal or another code fails.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2)
            << r.exitCode << " on: " << line.substr(0, 80) << "\n" << r.err.substr(0, 400);
    }
}

TEST_F(BatchRun, VersionAndHelp) {
    ProgramResult r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind from position 0 equal to 0 checks that the output starts with "ocnp ".
    EXPECT_EQ(r.out.rfind("ocnp ", 0), 0u) << r.out;
    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--batch"), std::string::npos);
}

} // namespace

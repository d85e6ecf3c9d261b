// The Windows build's ocnp.exe, run under Wine, against the TDS test server: Wine's ODBC hands the
// calls to this machine's unixODBC, so the program reaches the server through FreeTDS as a Windows site
// with FreeTDS would. The main job exports byte for byte what the Linux build exports on the embedded
// engine (rows with ñ and accents included), a connection lost on the way is taken up again, and
// `--check` holds. Runs when OCNP_WINDOWS_BUILD names the Windows build folder (build-windows/, made by
// scripts/windows.sh, with its Wine prefix); skipped otherwise, failed where OCNP_REQUIRE_WINE asks for
// it (CI, after scripts/windows.sh).
#include "base/Clock.h"
#include "base/Cp1252.h"
#include "support/BatchRun.h"
#include "support/EmbeddedFixture.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "support/TdsServerTls.h"
#include "support/TdsSite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace ocnp;
using ocnp::testing::demoMenuLine;
using ocnp::testing::exportFiles;
using ocnp::testing::filesIn;
using ocnp::testing::ProgramResult;
using ocnp::testing::runProgram;
using ocnp::testing::slurp;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

bool required() {
    const char* v = std::getenv("OCNP_REQUIRE_WINE");
    return v && *v && std::string(v) != "0";
}

// What runs ocnp.exe: Wine and the Windows build's own prefix (scripts/windows.sh makes it). The program
// is the one shipped (the portable folder, with Qt's and MinGW's DLLs beside it), as a site runs it.
struct WindowsBuild {
    fs::path folder = envOr("OCNP_WINDOWS_BUILD", "");
    fs::path exe = folder / "dist" / "ocnp" / "ocnp.exe";
    fs::path prefix = envOr("WINEPREFIX", (folder / "wine").string());
    std::string wine;
    std::string missing;

    WindowsBuild() {
        for (const char* dir : {"/usr/bin", "/usr/local/bin"})
            if (fs::exists(fs::path(dir) / "wine")) wine = (fs::path(dir) / "wine").string();
        if (folder.empty())
            missing = "OCNP_WINDOWS_BUILD no indica la compilación para Windows (build-windows/)";
        else if (wine.empty())
            missing = "no está wine";
        else if (!fs::exists(exe))
            missing = "no está " + exe.string() + " (scripts/windows.sh lo construye y lo empaqueta)";
        else if (!fs::exists(prefix / "system.reg"))
            missing = "no está el prefijo de Wine " + prefix.string() + " (scripts/windows.sh lo prepara)";
    }
};

// A path of this machine as the Windows program names it (Wine's drive Z: is the root folder).
std::string windowsPath(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (auto& c : s)
        if (c == '/') c = '\\';
    return s;
}

class TdsWine : public ocnp::testing::TdsSite {
protected:
    void SetUp() override {
        if (!build.missing.empty()) {
            if (required()) GTEST_FAIL() << build.missing;
            GTEST_SKIP() << build.missing;
        }
        OCNP_TDS_TEST_SERVER_ONLY("the demo's databases as files on the test server");
        TdsSite::SetUp();
    }

    // Texts with ñ and accents in the rows: they reach the files in Windows-1252 on both sides, and a
    // voucher id with Ñ, Ú and a blank reaches the file's name as written.
    std::string firstBranchRows() const override {
        return R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0001000000010', '211010186', datetime('now', 'localtime', 'start of day', '-2 days')),
 ('OC', '0001000000011', '211010186', datetime('now', 'localtime', 'start of day', '-9 days', '+13 hours')),
 ('OC', '0001000000003', '211010186', datetime('now', 'localtime', 'start of day', '-11 days')),
 ('OC', '0001ÑANDÚ 012', '211010186', datetime('now', 'localtime', 'start of day', '-4 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0001000000010', 1, 'ART-1', 'UN', 12), ('OC', '0001000000010', 2, 'CAÑO', NULL, 2.75),
 ('OC', '0001ÑANDÚ 012', 1, 'ART-2', 'UN', 3),
 ('OC', '0001000000010', 3, 'CAFÉ MOLIDO', 'Kº', 0.5),
 ('OC', '0001000000011', 1, 'PEÑA ÁGUILA', 'ÑU', 1.125),
 ('OC', '0001000000003', 1, 'VIEJO', 'UN', 1);
)";
    }

    // Where one run of ocnp.exe keeps its things: its application folder and the two export folders its
    // settings file names. Without a folder of its own the program is the shipped one and OCNP_APP_DIR
    // names `app`; with one, the shipped folder is copied there and the program keeps its files beside
    // itself, as a portable copy does.
    struct Folders {
        fs::path app, folder1, folder2;
        fs::path programDir = {};
    };
    Folders plainFolders(const std::string& side) const {
        return {tmp.path() / side / "app", drive(side) / "OC_DIDUV", drive(side) / "OC_RERARARA"};
    }

    // ocnp.exe under Wine over the test server (or the server named). The export folders are named in the
    // settings file, as a Windows site names them (in Windows-1252, as the suite writes it); no variable
    // names the driver: the program finds FreeTDS among those the driver manager lists.
    ProgramResult runWindows(const std::string& side, const std::string& option = "--batch") {
        return runWindowsIn(plainFolders(side), option);
    }
    ProgramResult runWindowsIn(const Folders& f, const std::string& option = "--batch",
                               const std::string& serverName = {}) {
        fs::path exe = build.exe;
        if (!f.programDir.empty()) {
            fs::create_directories(f.programDir);
            fs::copy(exe.parent_path(), f.programDir,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            exe = f.programDir / exe.filename();
        }
        fs::create_directories(f.app);
        fs::create_directories(f.folder1.parent_path());
        std::ofstream(f.app / "ZO000zi.INI", std::ios::binary)
            << utf8ToCp1252("[Exportacion]\r\nCarpetaSucursal1=" + windowsPath(f.folder1) +
                            "\r\nCarpetaSucursal2=" + windowsPath(f.folder2) + "\r\n");
        return runProgram(
            build.wine,
            {exe.string(), option, demoMenuLine(serverName.empty() ? server->serverName() : serverName)},
            {{"WINEPREFIX", build.prefix.string()},
             {"WINEDEBUG", "-all"},
             {"WINEDLLOVERRIDES", "mscoree,mshtml="},
             {"OCNP_APP_DIR", f.programDir.empty() ? windowsPath(f.app) : "<unset>"},
             {"OCNP_DATA_DIR", "<unset>"},
             {"OCNP_ODBC_SQLSERVER_DRIVER", "<unset>"},
             {"DISPLAY", "<unset>"},
             {"WAYLAND_DISPLAY", "<unset>"}},
            f.app.string());
    }

    WindowsBuild build;
};

TEST_F(TdsWine, MainJobExportsWhatTheLinuxBuildExports) {
    const ProgramResult local = runEmbedded("linux"); // the Linux build: what the export must be
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const auto expected = exportFiles(drive("linux"));
    ASSERT_GE(expected.size(), 4u) << "three orders of VADIREV and the demo's of DOROVAV";
    const std::string first =
        "OC_DIDUV/OC_0001000000010_" + SystemClock().now().date().addDays(-2).format("dd_mm_yyyy") + ".txt";
    ASSERT_EQ(expected.count(first), 1u);
    const std::string named =
        "OC_DIDUV/OC_0001ÑANDÚ 012_" + SystemClock().now().date().addDays(-4).format("dd_mm_yyyy") + ".txt";
    ASSERT_EQ(expected.count(named), 1u);
    EXPECT_EQ(expected.at(named), "ART-2,UN,3\r\n");
    EXPECT_EQ(expected.at(first), "ART-1,UN,12\r\nCA\xD1O,,2.75\r\nCAF\xC9 MOLIDO,K\xBA,0.5\r\n");

    const ProgramResult windows = runWindows("windows");
    EXPECT_EQ(windows.exitCode, 0) << windows.out << windows.err;
    EXPECT_NE(windows.err.find("PROCESO FINALIZADO"), std::string::npos) << windows.err;
    EXPECT_EQ(exportFiles(drive("windows")), expected);
    // The access-log row of the run, closed at its end.
    const std::string company = (serverData / "EMPRESA.db").string();
    EXPECT_EQ(
        ocnp::testing::queryOne(company, "SELECT COUNT(*) FROM Control_Acceso WHERE EGRESO IS NOT NULL"),
        "1");
}

// The session loses its link at the branch's statement: the data layer connects again and runs it again;
// every order is exported once. The server's count of logins shows the extra one.
TEST_F(TdsWine, ConnectionLostAtTheExportIsTakenUpAgain) {
    const ProgramResult local = runEmbedded("linux");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    auto logins = [&] { return ocnp::testing::tlsCount(*server, "plain-logins"); };
    long before = logins();
    const ProgramResult clean = runWindows("windows-clean");
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const long perRun = logins() - before;
    ASSERT_GT(perRun, 0);
    for (const char* arm : {"arm before C_MV_CPTEINSUMOS", "arm midread 1 C_MV_CPTEINSUMOS"}) {
        SCOPED_TRACE(arm);
        ASSERT_EQ(server->control(arm).rfind("ok", 0), 0u);
        const std::string side = std::string("windows-") + (arm[4] == 'b' ? "before" : "midread");
        before = logins();
        const ProgramResult r = runWindows(side);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(logins() - before, perRun + 1) << "one login more: the reconnection";
        EXPECT_EQ(exportFiles(drive(side)), exportFiles(drive("linux")));
    }
}

// Folders named with ñ, accents and blanks, as sites name them: the program's own folder, the application
// folder, and export folders named in the settings file (a voucher id with Ñ is in every run's rows). The
// files land at exactly the paths named, the start-up's timing log and the error log are written in the
// application folder, and an export folder that cannot be made is named as written in the error log.
TEST_F(TdsWine, FolderNamesWithAccentsReachWindowsAsWritten) {
    const ProgramResult local = runEmbedded("linux");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const auto expected = exportFiles(drive("linux"));
    struct Row {
        const char* what;
        void (*name)(Folders&, const fs::path&);
    };
    const Row rows[] = {
        {"la carpeta del programa",
         [](Folders& f, const fs::path& at) {
             f.programDir = at / "Compañía Año" / "ocnp";
             f.app = f.programDir;
         }},
        {"la carpeta de la aplicación (OCNP_APP_DIR)",
         [](Folders& f, const fs::path& at) { f.app = at / "Datos de Peña" / "ocnp"; }},
        {"CarpetaSucursal1",
         [](Folders& f, const fs::path& at) { f.folder1 = at / "Compras Peñaflor" / "OC_DIDUV"; }},
        {"CarpetaSucursal2",
         [](Folders& f, const fs::path& at) { f.folder2 = at / "Compras Peñaflor" / "OC RERARARA é"; }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string side = "acentos" + std::to_string(++n);
        Folders f = plainFolders(side);
        row.name(f, tmp.path() / side);
        ProgramResult r = runWindowsIn(f);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        std::map<std::string, std::string> got;
        for (const fs::path& folder : {f.folder1, f.folder2})
            for (const auto& name : filesIn(folder))
                got[(folder == f.folder1 ? "OC_DIDUV/" : "OC_RERARARA/") + name] = slurp(folder / name);
        EXPECT_EQ(got, expected);
        EXPECT_NE(slurp(f.app / "V_MV_VENTAS_startup_perf.log").find(" | PERF | VerificaConexion fin | "),
                  std::string::npos);

        // The second export folder cannot be made (a file holds its name): exit 2, and the error log
        // beside the program names it as written, in Windows-1252.
        fs::remove_all(f.folder2);
        std::ofstream(f.folder2) << "un archivo, no una carpeta";
        r = runWindowsIn(f);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        const std::string said = "No se pudo crear la carpeta " + windowsPath(f.folder2);
        EXPECT_NE(cp1252ToUtf8(slurp(f.app / "QDERR.LOG")).find(said), std::string::npos)
            << cp1252ToUtf8(slurp(f.app / "QDERR.LOG"));
    }
}

// A server that does not answer: the connection message, built of the driver's words with lone CRs
// between them, reaches the operator line by line (every line ending in CR LF, none written over the
// one before), its accents intact, and start-up ends with 1.
TEST_F(TdsWine, AServerThatDoesNotAnswerIsToldOnWholeLines) {
    const Folders f = plainFolders("sin-servidor");
    const ProgramResult r = runWindowsIn(f, "--batch", "127.0.0.1,1"); // nothing listens on port 1
    EXPECT_EQ(r.exitCode, 1) << r.rawErr;
    EXPECT_NE(r.rawErr.find("\r\nCodigo Nativo: "), std::string::npos) << r.rawErr;
    EXPECT_NE(r.rawErr.find("1. Verifique el Usuario, contraseña y base de datos\r\n"), std::string::npos)
        << r.rawErr;
    EXPECT_EQ(ocnp::testing::firstLineEndNotCrLf(r.rawErr), std::string::npos) << r.rawErr;
    EXPECT_FALSE(fs::exists(f.folder1)) << "nothing exported without a connection";
}

TEST_F(TdsWine, CheckHoldsOverFreeTds) {
    const ProgramResult r = runWindows("check", "--check");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"FreeTDS\" instalado"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Todo está bien."), std::string::npos) << r.out;
}

} // namespace

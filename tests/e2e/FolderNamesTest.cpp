// The real ocnp executable in batch mode where sites put things: every folder it is handed (its own,
// the databases', the settings file's, the export folders) and a voucher id named with ñ, accents and
// blanks. On Windows each path must reach the system as the text it is, not through the code page; the
// same table runs on Linux. Also the end when the application folder cannot be written: the operator
// is told why and the reason is logged in the user's own folder.
#include "support/RunProgram.h"

#include "base/Clock.h"
#include "base/Cp1252.h"
#include "base/FilePath.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace ocnp;
using ocnp::testing::filesIn;
using ocnp::testing::ProgramResult;
using ocnp::testing::replaceBranch;
using ocnp::testing::runProgram;
using ocnp::testing::slurp;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string dayText(int daysBack) {
    return SystemClock().now().date().addDays(-daysBack).format("dd_mm_yyyy");
}

// Where one run keeps its things. Each row of the table names one of them with ñ, accents and blanks;
// the rest keep plain names.
struct Layout {
    fs::path exeDir; // empty: the program runs where it was built, and OCNP_APP_DIR names `app`
    fs::path app;
    fs::path data;
    bool dataDirInSettings = false; // the settings file's DataDir names `data`, not OCNP_DATA_DIR
    fs::path folder1, folder2;
    std::string voucher = "0001000000010";
};

class FolderNames : public ::testing::Test {
public:
    fs::path in(const std::string& utf8) const { return tmp.path() / filePath(utf8); }

    Layout plain() const {
        Layout l;
        l.app = in("app");
        l.data = in("data");
        l.folder1 = in("c") / "OC_DIDUV";
        l.folder2 = in("c") / "OC_RERARARA";
        return l;
    }

    // The demo company, and branches of one order each (the first one's id as the row names it), made
    // under a plain name and then moved where the row wants them.
    void makeDatabases(const Layout& l) {
        const fs::path build = in("data-build");
        demo::DemoOptions o;
        o.today = SystemClock().now().date();
        demo::createDemoDatabases(pathText(build), o);
        replaceBranch(build, "VADIREV",
                      "INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES ('OC', '" + l.voucher +
                          "', '211010186', datetime('now', 'localtime', 'start of day', '-2 days'));"
                          "INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, "
                          "CANTIDAD) VALUES ('OC', '" +
                          l.voucher + "', 1, 'CAÑO', 'UN', 2.5);");
        replaceBranch(
            build, "DOROVAV",
            "INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES ('OC', '0002000000001', "
            "'211010186', datetime('now', 'localtime', 'start of day', '-3 days'));"
            "INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, "
            "CANTIDAD) VALUES ('OC', '0002000000001', 1, 'X', 'KG', 1);");
        fs::create_directories(l.data.parent_path());
        fs::rename(build, l.data);
    }

    // The program in its folder: a copy of the built executable when the row names one.
    std::string placeProgram(const Layout& l) {
        const fs::path built = filePath(OCNP_EXE);
        if (l.exeDir.empty()) return OCNP_EXE;
        fs::create_directories(l.exeDir);
        const fs::path copy = l.exeDir / built.filename();
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
        return pathText(copy);
    }

    // The settings file as the suite writes it: Windows-1252.
    void writeSettings(const Layout& l) {
        fs::create_directories(l.app);
        std::string text = "[Exportacion]\r\nCarpetaSucursal1=" + pathText(l.folder1) +
                           "\r\nCarpetaSucursal2=" + pathText(l.folder2) + "\r\n";
        if (l.dataDirInSettings) text += "[Datos]\r\nDataDir=" + pathText(l.data) + "\r\n";
        std::ofstream(l.app / "ZO000zi.INI", std::ios::binary) << utf8ToCp1252(text);
    }

    ProgramResult run(const Layout& l, const std::string& exe) {
        return runProgram(exe, {"--batch", kMenuLine},
                          {{"OCNP_APP_DIR", l.exeDir.empty() ? pathText(l.app) : "<unset>"},
                           {"OCNP_DATA_DIR", l.dataDirInSettings ? "<unset>" : pathText(l.data)},
                           {"OCNP_DRIVE_C", pathText(in("c"))},
                           {"LOCALAPPDATA", pathText(in("usuario"))},
                           {"XDG_DATA_HOME", pathText(in("usuario"))},
                           {"DISPLAY", "<unset>"},
                           {"WAYLAND_DISPLAY", "<unset>"},
                           {"QT_QPA_PLATFORM", "<unset>"}},
                          pathText(tmp.path()));
    }

    static constexpr const char* kMenuLine =
        "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;";
    TempDir tmp;
};

TEST_F(FolderNames, EveryFolderAndFileNameReachesTheSystemAsWritten) {
    struct Row {
        const char* what;
        void (*name)(Layout&, const FolderNames&);
    };
    const Row rows[] = {
        {"la carpeta del programa",
         [](Layout& l, const FolderNames& t) {
             l.exeDir = t.in("Compañía Año") / "ocnp";
             l.app = l.exeDir;
         }},
        {"la carpeta de datos (OCNP_DATA_DIR)",
         [](Layout& l, const FolderNames& t) { l.data = t.in("Datos Ñandú é ł"); }},
        {"DataDir de ZO000zi.INI",
         [](Layout& l, const FolderNames& t) {
             l.data = t.in("Datos Ñandú");
             l.dataDirInSettings = true;
         }},
        {"CarpetaSucursal1",
         [](Layout& l, const FolderNames& t) { l.folder1 = t.in("Compras Peñaflor") / "OC_DIDUV"; }},
        {"CarpetaSucursal2",
         [](Layout& l, const FolderNames& t) {
             l.folder2 = t.in("Compras Peñaflor") / filePath("OC RERARARA é");
         }},
        {"un comprobante con Ñ", [](Layout& l, const FolderNames&) { l.voucher = "0001ÑANDU0010"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* folder : {"app", "data", "c", "usuario", "Compañía Año", "Datos Ñandú é ł",
                                   "Datos Ñandú", "Compras Peñaflor"})
            fs::remove_all(in(folder));
        Layout l = plain();
        row.name(l, *this);
        makeDatabases(l);
        writeSettings(l);
        const std::string exe = placeProgram(l);

        // The export: the files at exactly the paths named, the start-up's timing log in the
        // application folder, each branch reported under its folder's own name.
        ProgramResult r = run(l, exe);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (r.exitCode != 0) continue;
        const std::string name1 = "OC_" + l.voucher + "_" + dayText(2) + ".txt";
        EXPECT_EQ(filesIn(l.folder1), std::set<std::string>{name1});
        EXPECT_EQ(slurp(l.folder1 / filePath(name1)), "CA\xD1O,UN,2.5\r\n");
        EXPECT_EQ(filesIn(l.folder2), std::set<std::string>{"OC_0002000000001_" + dayText(3) + ".txt"});
        EXPECT_NE(r.err.find(pathText(l.folder1) + ": 1 archivos, 1 líneas"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(pathText(l.folder2) + ": 1 archivos, 1 líneas"), std::string::npos) << r.err;
        EXPECT_NE(slurp(l.app / "V_MV_VENTAS_startup_perf.log").find(" | PERF | VerificaConexion fin | "),
                  std::string::npos);

        // An export folder that cannot be made: the error log beside the program names it as written.
        fs::remove_all(l.folder2);
        fs::create_directories(l.folder2.parent_path());
        std::ofstream(l.folder2) << "un archivo, no una carpeta";
        r = run(l, exe);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("No se pudo crear la carpeta " + pathText(l.folder2)), std::string::npos)
            << r.err;
        EXPECT_NE(cp1252ToUtf8(slurp(l.app / "QDERR.LOG"))
                      .find("No se pudo crear la carpeta " + pathText(l.folder2)),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(in("usuario")))
            << "nothing goes to the user's folder while the program's can be written";
    }
}

// A standard user below C:\Program Files cannot write the application folder (here: a "folder" below a
// file, which no user can write). Start-up ends with 1, says why, and keeps the reason in the user's
// own folder (%LOCALAPPDATA%\ocnp, $XDG_DATA_HOME/ocnp), itself named with ñ.
TEST_F(FolderNames, AnApplicationFolderThatCannotBeWrittenIsNeverASilentEnd) {
    Layout l = plain();
    makeDatabases(l);
    std::ofstream(in("Archivos de programa")) << "un archivo, no una carpeta";
    l.app = in("Archivos de programa") / "ocnp";
    const fs::path user = in("Usuario Peña");
    ProgramResult r = runProgram(OCNP_EXE, {"--batch", kMenuLine},
                                 {{"OCNP_APP_DIR", pathText(l.app)},
                                  {"OCNP_DATA_DIR", pathText(l.data)},
                                  {"OCNP_DRIVE_C", pathText(in("c"))},
                                  {"LOCALAPPDATA", pathText(user)},
                                  {"XDG_DATA_HOME", pathText(user)},
                                  {"DISPLAY", "<unset>"},
                                  {"WAYLAND_DISPLAY", "<unset>"},
                                  {"QT_QPA_PLATFORM", "<unset>"}},
                                 pathText(tmp.path()));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("No se pudo iniciar la aplicación: No se pudo crear el catálogo de consultas " +
                         pathText(l.app / "consultas.qdn") + ": "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("La aplicación se cerrará."), std::string::npos) << r.err;
    const std::string log = cp1252ToUtf8(slurp(user / "ocnp" / "QDERR.LOG"));
    EXPECT_NE(log.find("No se pudo crear el catálogo de consultas " + pathText(l.app / "consultas.qdn")),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(in("c") / "OC_DIDUV"));
}

} // namespace

// `ocnp --check` on the embedded engine, the real executable on real database files: every check holds
// on a sound site, and each fault fails its own row (and what depends on it), with exit code 1.
#include "support/DemoSite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace ocnp;
using ocnp::testing::ProgramResult;
namespace fs = std::filesystem;

namespace {

const std::string kMenuLine =
    "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

class SiteCheck : public ::testing::Test, protected ocnp::testing::DemoSite {
protected:
    // Started from the site's own folder: a case may leave no application folder to start in.
    ProgramResult check(const std::string& line = kMenuLine) {
        return ocnp::testing::runProgram(OCNP_EXE, {"--check", line}, environment(), tmp.str());
    }
};

// The rows in their order, each named, each holding, each timed.
TEST_F(SiteCheck, EveryCheckHoldsOnASoundSite) {
    const ProgramResult r = check();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto got = lines(r.out);
    const char* const expected[] = {"Archivo de configuración ZO000zi.INI",
                                    "Carpeta de la aplicación",
                                    "Motor incorporado",
                                    "Base de la empresa abierta",
                                    "Orden de las fechas de la sesión",
                                    "Sucursal VADIREV por el servidor vinculado [DIDUV]",
                                    "Sucursal DOROVAV por el servidor vinculado [RERARARA]",
                                    "Carpeta de exportación",
                                    "Carpeta de exportación"};
    ASSERT_EQ(got.size(), std::size(expected) + 1) << r.out;
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(got[i].rfind(std::string("[ OK ]  ") + expected[i], 0), 0u) << got[i];
        EXPECT_EQ(got[i].substr(got[i].size() - 4), " ms)") << got[i];
    }
    EXPECT_EQ(got.back(), "Todo está bien.");
    // Nothing of the check stays behind in the folders it wrote in.
    for (const auto& e : fs::directory_iterator(app))
        EXPECT_EQ(e.path().filename().string().rfind(".ocnp-check", 0), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(drive / "OC_DIDUV")) << "the export folders are made by the export, not the check";
}

// Each fault fails its own row; the ones that do not depend on it still hold.
TEST_F(SiteCheck, EachFaultFailsItsRow) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string line;
        std::vector<std::string> failing; // the rows that must fail (prefix after "[FALLA] ")
        std::string said;                 // a text of the failing rows
        std::vector<std::string> holding; // rows that must still hold
    };
    const Case cases[] = {
        {"MissingBranchDatabase", [&] { fs::remove(data / "DOROVAV.db"); }, kMenuLine,
         {"Sucursal DOROVAV"}, "DOROVAV", {"Sucursal VADIREV", "Base de la empresa abierta"}},
        {"ExportFolderIsAFile",
         [&] {
             fs::create_directories(drive);
             std::ofstream(drive / "OC_RERARARA") << "un archivo";
         },
         kMenuLine, {"Carpeta de exportación"}, "OC_RERARARA", {"Sucursal DOROVAV"}},
        {"UnknownCompanyDatabase", [] {},
         "@Server=(embedded);@DbName=NOEXISTE;@Usuario=NOEXISTE;@UsuarioLogeado=ADMIN;@Password=NOEXISTE;",
         {"Motor incorporado", "Base de la empresa abierta", "Orden de las fechas", "Sucursal VADIREV",
          "Sucursal DOROVAV"},
         "NOEXISTE", {"Carpeta de la aplicación", "Carpeta de exportación"}},
        // A standard user below C:\Program Files: the folder cannot be made (a file holds the way).
        {"ApplicationFolderCannotBeWritten",
         [&] {
             std::ofstream(tmp.path() / "ApplicationFolderCannotBeWritten" / "Archivos de programa") << "un archivo";
             app = tmp.path() / "ApplicationFolderCannotBeWritten" / "Archivos de programa" / "ocnp";
         },
         kMenuLine, {"Carpeta de la aplicación"}, "Archivos de programa", {"Sucursal DOROVAV", "Carpeta de exportación"}},
        {"BadConnectionSetting",
         [&] {
             std::ofstream(app / "ZO000zi.INI", std::ios::binary)
                 << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive)
                 << "[SQLServer]\r\nEncrypt=quizas\r\n";
         },
         kMenuLine, {"Archivo de configuración"}, "Encrypt de la sección [SQLServer]", {"Sucursal DOROVAV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A site of its own for each case.
        makeAt(tmp.path() / c.name);
        c.arrange();
        const ProgramResult r = check(c.line);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const auto got = lines(r.out);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), "Hay comprobaciones que fallaron.");
        std::string failingText;
        for (const auto& row : c.failing) {
            bool found = false;
            for (const auto& l : got)
                if (l.rfind("[FALLA] " + row, 0) == 0) {
                    found = true;
                    failingText += l + "\n";
                }
            EXPECT_TRUE(found) << row << "\n" << r.out;
        }
        EXPECT_NE(failingText.find(c.said), std::string::npos) << r.out;
        for (const auto& row : c.holding) {
            bool holds = false;
            for (const auto& l : got)
                holds = holds || l.rfind("[ OK ]  " + row, 0) == 0;
            EXPECT_TRUE(holds) << row << "\n" << r.out;
        }
        size_t failures = 0;
        for (const auto& l : got)
            failures += l.rfind("[FALLA] ", 0) == 0;
        EXPECT_EQ(failures, c.failing.size()) << r.out;
    }
}

} // namespace

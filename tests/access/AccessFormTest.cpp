#include "access/AccessForm.h"
#include "support/Platform.h"

#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "outside/Utility.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace ocnp::access {
namespace {

using ocnp::testing::EmbeddedFixture;
using ocnp::testing::ScriptedOperator;

struct FakeView : AccessFormView {
    std::map<Box, std::string> boxes;
    std::vector<std::string> list;
    int selected = -1;
    std::string boxText(Box b) const override {
        auto it = boxes.find(b);
        return it == boxes.end() ? "" : it->second;
    }
    void setBoxText(Box b, const std::string& t) override { boxes[b] = t; }
    void setListEntries(const std::vector<std::string>& keys) override {
        list = keys;
        selected = -1;
    }
    void selectListEntry(int i) override { selected = i; }
    std::string selectedListEntry() const override {
        return selected >= 0 && selected < static_cast<int>(list.size()) ? list[selected] : "";
    }
};

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AccessFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetSession();
        AppPaths::set(fx.dir.str(), "ocnp");
        fx.makeCompany();
    }
    void TearDown() override { data::resetDataAccess(); }

    std::string bases() const { return fx.dir.file("BASES.TXT"); }
    void writeBases(const std::string& bytes) { std::ofstream(bases(), std::ios::binary) << bytes; }
    void type(const std::string& server, const std::string& db, const std::string& port = "1433") {
        view.boxes[Box::Servidor] = server;
        view.boxes[Box::DbName] = db;
        view.boxes[Box::Puerto] = port;
        view.boxes[Box::UserId] = "  jefe ";
        view.boxes[Box::UserPassword] = "clave";
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : op.asked)
            out.push_back(m.text);
        return out;
    }

    EmbeddedFixture fx;
    ScriptedOperator op;
    FakeView view;
    // Started afresh before the form takes it.
    data::DB_Dll& db = []() -> data::DB_Dll& {
        data::resetDataAccess();
        return data::DbPrincipal();
    }();
    AccessForm form{view, db};
};

TEST_F(AccessFormTest, SelectionFillsServerDatabaseAndPortAndEmptiesTheCredentials) {
    writeBases("EMPRESA / SRV01,empresa,empresa,X,srv01:1450\r\n"
               "OTRA / SRV02,otra,otra,X,srv02\r\n");
    view.boxes[Box::UserId] = "jefe";
    view.boxes[Box::UserPassword] = "clave";
    form.llenarlist();
    EXPECT_EQ(view.list, (std::vector<std::string>{"EMPRESA / SRV01", "OTRA / SRV02"}));
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.boxes[Box::Servidor], "SRV01");
    EXPECT_EQ(view.boxes[Box::Puerto], "1450");
    EXPECT_EQ(view.boxes[Box::DbName], "empresa");
    EXPECT_EQ(view.boxes[Box::UserId], "");
    EXPECT_EQ(view.boxes[Box::UserPassword], "");
    // An entry without a port shows the port last held.
    view.selected = 1;
    form.AsignarDatosBase();
    EXPECT_EQ(view.boxes[Box::Servidor], "srv02");
    EXPECT_EQ(view.boxes[Box::Puerto], "1450");
    EXPECT_EQ(view.boxes[Box::DbName], "otra");
}

TEST_F(AccessFormTest, NoHeldPortShowsNothingAndAMissingFileListsNothing) {
    form.llenarlist();
    EXPECT_TRUE(view.list.empty());
    writeBases("OTRA / SRV02,otra,otra,X,srv02\r\n");
    view.boxes[Box::Puerto] = "1433";
    form.llenarlist();
    EXPECT_EQ(view.boxes[Box::Puerto], "");
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(AccessFormTest, RegistrationOnTheEmbeddedEngineAppendsAndRefills) {
    writeBases("OTRA / SRV02,otra,otra,X,srv02\r\n");
    type(" (embedded) ", " Empresa ", "0");
    form.CmdRegistrar_Click();
    EXPECT_TRUE(op.asked.empty()) << ::testing::PrintToString(messages());
    const std::string enc = outside::encipher("Empresa");
    EXPECT_EQ(readBytes(bases()), "OTRA / SRV02,otra,otra,X,srv02\r\nEMPRESA / (EMBEDDED),Empresa,Empresa," +
                                      enc + ",(embedded)\r\n");
    EXPECT_EQ(view.list, (std::vector<std::string>{"OTRA / SRV02", "EMPRESA / (EMBEDDED)"}));
    // Refilled: the first entry is selected again and the boxes show it; port 0 became 1433.
    EXPECT_EQ(view.boxes[Box::Servidor], "srv02");
    EXPECT_EQ(view.boxes[Box::Puerto], "1433");
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

TEST_F(AccessFormTest, DuplicateAndFailedRegistrationsWriteNothing) {
    struct Case {
        const char* what;
        std::string server, db;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"same key", "srv01:1450", "empresa", {"La conexion que intenta registrar ya existe "}},
        {"same key without port", "SRV01", "EMPRESA", {"La conexion que intenta registrar ya existe "}},
        {"no such database",
         "(embedded)",
         "NOEXISTE",
         {"",
          "NO SE PUDO CONECTAR AL SERVIDOR (embedded) VERIFIQUE EL NOMBRE DE USUARIO Y PASSWORD INGRESADO"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBases("EMPRESA / SRV01,empresa,empresa,X,srv01:1450\r\n");
        op.asked.clear();
        type(c.server, c.db);
        form.CmdRegistrar_Click();
        EXPECT_EQ(readBytes(bases()), "EMPRESA / SRV01,empresa,empresa,X,srv01:1450\r\n");
        auto said = messages();
        ASSERT_EQ(said.size(), c.said.size()) << ::testing::PrintToString(said);
        for (size_t i = 0; i < said.size(); ++i)
            if (!c.said[i].empty()) {
                EXPECT_EQ(said[i], c.said[i]);
            }
        const auto& last = op.asked.back();
        EXPECT_EQ(last.style, kInformation);
        EXPECT_EQ(last.title, said.size() == 1 ? "Atencion" : "AVISO AL OPERADOR");
        EXPECT_FALSE(data::DbPrincipal().isOpen());
    }
}

TEST_F(AccessFormTest, AnAppendThatFailsIsReportedAndTheRestRuns) {
    // A folder where the file should be: the trial connection succeeds, the append cannot.
    std::filesystem::create_directories(bases());
    form.appTitle = "ocnp";
    type("(embedded)", "EMPRESA");
    form.CmdRegistrar_Click();
    ASSERT_EQ(op.asked.size(), 1u);
    // A file that cannot be used is the file-access error 75, in Spanish.
    EXPECT_EQ(op.asked[0].text.rfind(
                  "SQL Server start failed.  \rSQL-DMO error:   75 No se puede abrir el archivo", 0),
              0u)
        << op.asked[0].text;
    EXPECT_EQ(op.asked[0].title, "ocnp");
    EXPECT_TRUE(view.list.empty()); // the list is still read again
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

TEST_F(AccessFormTest, AnErrorBeforeTheAppendIsReportedAndTheRegistrationGoesOnAtTheSitesProgram) {
    // A port beyond any number fails before the trial connection: the trial, the connection and the
    // append are passed over; closing the connection that never opened is an error registering passes
    // over in silence; the list is still read again.
    writeBases("OTRA / SRV02,otra,otra,X,srv02\r\n");
    form.appTitle = "ocnp";
    type("(embedded)", "EMPRESA", std::string(400, '9'));
    form.CmdRegistrar_Click();
    ASSERT_EQ(op.asked.size(), 1u) << ::testing::PrintToString(messages());
    EXPECT_EQ(op.asked[0].text.rfind("SQL Server start failed.  \rSQL-DMO error:   6 ", 0), 0u) << op.asked[0].text;
    EXPECT_EQ(op.asked[0].style, kOkOnly);
    EXPECT_EQ(op.asked[0].title, "ocnp");
    EXPECT_EQ(readBytes(bases()), "OTRA / SRV02,otra,otra,X,srv02\r\n");
    EXPECT_EQ(view.list, (std::vector<std::string>{"OTRA / SRV02"}));
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

TEST_F(AccessFormTest, TheSitesOdbcProgramGetsServerAndDatabase) {
    OCNP_SKIP_ON_WINDOWS("the stand-in program is a shell script");
    const std::string out = fx.dir.file("odbc-args.txt");
    const std::string program = fx.dir.file("ODBC.exe");
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    data::DbPrincipal().settings().gDBName = "EMPRESA";
    type("(embedded)", "EMPRESA");
    form.CmdRegistrar_Click();
    for (int i = 0; i < 200 && readBytes(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readBytes(out), "Server=(embedded);DB=EMPRESA;");
}

TEST_F(AccessFormTest, TheFirstAcceptedConnectionIsRegisteredOnlyWhenNoneIs) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        bool registers;
    };
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"empty file", std::string(), true},
        {"only lines that are no records", std::string("basura\r\n\r\n"), true},
        {"a registered connection", std::string("A / S,a,a,X,s\r\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(bases());
        if (c.before) writeBases(*c.before);
        type("(embedded)", "EMPRESA");
        form.RegistrarBases();
        EXPECT_EQ(readBytes(bases()).find("EMPRESA / (EMBEDDED),EMPRESA") != std::string::npos, c.registers);
        EXPECT_EQ(form.filePath(), bases());
    }
}

TEST_F(AccessFormTest, TrialConnectionReportsOnlyThroughItsResult) {
    EXPECT_TRUE(form.ExisteBaseDeDatos("(embedded)", "EMPRESA", "EMPRESA", "EMPRESA", "SQLOLEDB"));
    EXPECT_FALSE(form.ExisteBaseDeDatos("(embedded)", "NOEXISTE", "NOEXISTE", "NOEXISTE", "SQLOLEDB"));
    EXPECT_FALSE(form.ExisteBaseDeDatos("(embedded)", "EMPRESA", "x", "x", "PROVEEDOR;RARO"));
    EXPECT_TRUE(op.asked.empty());
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

} // namespace
} // namespace ocnp::access

/*
 * Tests the access form with an in-memory view, a scripted operator and an embedded database
 * fixture: how it fills the connection list from BASES.TXT, registers new connections and reports
 * failures. Each test writes BASES.TXT as raw bytes and types server, database and port into the
 * view's boxes. It then calls one form routine and compares the file's bytes, the list, the boxes
 * and what the operator was asked. The fixture resets the session before each test and data access
 * after it. Many tests also check that the principal connection is left closed.
 */
#include "access/AccessForm.h"
#include "support/Platform.h"

#include "base/AccessDialogModel.h"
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
#include <optional>
#include <sstream>
#include <thread>

namespace ocnp::access {
namespace {

using ocnp::testing::EmbeddedFixture;
using ocnp::testing::ScriptedOperator;

// Box texts are kept in a map and the list in a vector, so a test can both set what the operator
// typed and read what the form wrote; a box never set reads as empty.
struct FakeView : AccessFormView {
    std::map<Box, std::string> boxes;
    std::vector<std::string> list;
    int selected = -1;
    std::string boxText(Box b) const override {
        auto it = boxes.find(b);
        return it == boxes.end() ? "" : it->second;
    }
    void setBoxText(Box b, const std::string& t) override { boxes[b] = t; }
    // Filling the list drops the selection to -1, so a test that wants another entry picked sets
    // `selected` itself afterwards.
    void setListEntries(const std::vector<std::string>& keys) override {
        list = keys;
        selected = -1;
    }
    void selectListEntry(int i) override { selected = i; }
    // A selection of -1 or past the end reads as an empty key rather than failing.
    std::string selectedListEntry() const override {
        return selected >= 0 && selected < static_cast<int>(list.size()) ? list[selected] : "";
    }
};

// Binary read so the "\r\n" line ends compare byte for byte; a file that does not exist yields an
// empty string, which the polling loop of the ODBC test relies on.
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
    // Resetting data access here keeps a connection opened by one test from being seen by the
    // next.
    void TearDown() override { data::resetDataAccess(); }

    std::string bases() const { return fx.dir.file("BASES.TXT"); }
    // Binary write so "\r\n" reaches the file unchanged.
    void writeBases(const std::string& bytes) { std::ofstream(bases(), std::ios::binary) << bytes; }
    // The user id is typed with blanks around it and a password is always filled, so only server,
    // database and port vary between calls.
    void type(const std::string& server, const std::string& db, const std::string& port = "1433") {
        view.boxes[Box::Servidor] = server;
        view.boxes[Box::DbName] = db;
        view.boxes[Box::Puerto] = port;
        view.boxes[Box::UserId] = "  jefe ";
        view.boxes[Box::UserPassword] = "clave";
    }
    // Only the texts of what the operator was asked, for comparisons and for printing on failure.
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

// The first entry is selected on filling: its port after the colon goes to Puerto, and both
// credential boxes are emptied.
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

// Without BASES.TXT the list is empty and nothing is said; filling from an entry with no port then
// blanks Puerto, even over the typed "1433".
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
    // Blanks around server and database are trimmed; the key is the upper-cased database, " / ",
    // then the upper-cased server.
    type(" (embedded) ", " Empresa ", "0");
    form.CmdRegistrar_Click();
    EXPECT_TRUE(op.asked.empty()) << ::testing::PrintToString(messages());
    // The fourth field of the appended line is the enciphered database name; its value is
    // compared, not spelled out.
    const std::string enc = outside::encipher("Empresa");
    EXPECT_EQ(readBytes(bases()), "OTRA / SRV02,otra,otra,X,srv02\r\nEMPRESA / (EMBEDDED),Empresa,Empresa," +
                                      enc + ",(embedded)\r\n");
    EXPECT_EQ(view.list, (std::vector<std::string>{"OTRA / SRV02", "EMPRESA / (EMBEDDED)"}));
    // Refilled: the first entry is selected again and the boxes show it; port 0 became 1433.
    EXPECT_EQ(view.boxes[Box::Servidor], "srv02");
    EXPECT_EQ(view.boxes[Box::Puerto], "1433");
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

// Each case starts again from the same one-line file, and the file must come out unchanged.
TEST_F(AccessFormTest, DuplicateAndFailedRegistrationsWriteNothing) {
    struct Case {
        const char* what;
        std::string server, db;
        std::vector<std::string> said;
    };
    // "SRV01" with "EMPRESA" is refused as a duplicate of "srv01:1450" with "empresa", so the key
    // comparison ignores case and the port part.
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
        for (size_t i = 0; i < said.size(); ++i) {
            // An empty expected text checks only that a message was said at that position, not its
            // words.
            if (!c.said[i].empty()) {
                EXPECT_EQ(said[i], c.said[i]);
            }
        }
        const auto& last = op.asked.back();
        EXPECT_EQ(last.style, kInformation);
        // The title follows the count: the duplicate cases say one message, titled "Atencion"; the
        // missing database says two, the last titled "AVISO AL OPERADOR".
        EXPECT_EQ(last.title, said.size() == 1 ? "Atencion" : "AVISO AL OPERADOR");
        EXPECT_FALSE(data::DbPrincipal().isOpen());
    }
}

// Registrar with a database that does not open, "Sí" to try again, and another connection in the access
// dialog that asks again: only a connection that opened is registered, under its own key.
TEST_F(AccessFormTest, AfterARetryTheConnectionThatOpenedIsTheOneRegistered) {
    const std::string before = "OTRA / SRV02,otra,otra,X,srv02\r\n";
    const std::string empresa =
        "EMPRESA / (EMBEDDED),Empresa,Empresa," + outside::encipher("Empresa") + ",(embedded)\r\n";
    struct Case {
        const char* what;
        std::string existing;         // BASES.TXT before
        std::optional<std::string> db; // what the second dialog names; none: cancelled
        std::string after;
        std::string lastSaid;
    };
    // Only a connection that opened is appended. A database already registered is not appended
    // twice, and a cancelled dialog leaves the file as it was and ends with the failure message.
    const Case cases[] = {
        {"another database that opens", before, "Empresa", before + empresa, ""},
        {"one already registered", before + empresa, "Empresa", before + empresa, ""},
        {"cancelled", before, std::nullopt, before,
         "NO SE PUDO CONECTAR AL SERVIDOR (embedded) VERIFIQUE EL NOMBRE DE USUARIO Y PASSWORD INGRESADO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBases(c.existing);
        op.asked.clear();
        // Answering yes to the retry question opens the access dialog, which this handler fills
        // in.
        op.answers = {kYes};
        op.dialogs[AccessDialogModel::kName] = [&](ModalDialog& d) {
            auto& dlg = static_cast<AccessDialogModel&>(d);
            // The boxes come back with what the first dialog typed.
            EXPECT_EQ(dlg.TxtDbName, "NOEXISTE");
            // No database named stands for the operator cancelling the dialog.
            dlg.Aceptar = c.db.has_value();
            if (c.db) {
                dlg.TxtServidor = "(embedded)";
                dlg.TxtDbName = *c.db;
            }
        };
        type("(embedded)", "NOEXISTE");
        form.CmdRegistrar_Click();
        EXPECT_EQ(readBytes(bases()), c.after);
        ASSERT_GE(op.asked.size(), 2u) << ::testing::PrintToString(messages());
        // The first thing asked is the retry question and the second is the access dialog.
        EXPECT_NE(op.asked[0].text.find("Desea Intentarlo Nuevamente"), std::string::npos);
        EXPECT_EQ(op.asked[1].kind, "modal");
        if (c.lastSaid.empty()) {
            EXPECT_EQ(op.asked.size(), 2u) << ::testing::PrintToString(messages());
        } else {
            EXPECT_EQ(op.asked.back().text, c.lastSaid);
        }
        // The database that never opened must not reach the file in any case.
        EXPECT_EQ(readBytes(bases()).find("NOEXISTE"), std::string::npos);
        EXPECT_FALSE(data::DbPrincipal().isOpen());
    }
}

// A server written "host,port" (or a database with a comma) cannot be held in a line whose fields the
// suite's programs split at every comma: Registrar says so in Spanish and what to do instead, and tries
// nothing; Conectar connects without registering, without a word, however many times it starts.
TEST_F(AccessFormTest, AConnectionWithACommaIsNotRegisteredAndSaysWhatToDoInstead) {
    struct Case {
        const char* what;
        std::string server, db;
        std::string said; // the start of what Registrar says
    };
    const Case cases[] = {
        {"server with its port", "srv01,1450", "EMPRESA", "El servidor \"srv01,1450\" no se puede registrar: "},
        {"blanks around", " SRV01\\SQL2019 , 1450 ", "EMPRESA",
         "El servidor \"SRV01\\SQL2019 , 1450\" no se puede registrar: "},
        {"database with a comma", "(embedded)", "EMPRESA,2", "La base de datos \"EMPRESA,2\" no se puede registrar: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without BASES.TXT, so the later checks that no file exists prove
        // nothing was written.
        std::filesystem::remove(bases());
        op.asked.clear();
        type(c.server, c.db);
        form.CmdRegistrar_Click();
        ASSERT_EQ(op.asked.size(), 1u) << ::testing::PrintToString(messages());
        // `rfind(prefix, 0) == 0` checks that the message starts with the expected text.
        EXPECT_EQ(op.asked[0].text.rfind(c.said, 0), 0u) << op.asked[0].text;
        EXPECT_NE(op.asked[0].text.find("Conectar"), std::string::npos) << op.asked[0].text;
        EXPECT_EQ(op.asked[0].title, "Atencion");
        EXPECT_EQ(op.asked[0].style, kInformation);
        // Only a server holding a comma is also pointed to an alias.
        if (c.server.find(',') != std::string::npos) {
            EXPECT_NE(op.asked[0].text.find("alias"), std::string::npos) << op.asked[0].text;
        }
        EXPECT_FALSE(ExisteArchivo(bases()));
        // The server box still holds exactly what was typed, blanks included.
        EXPECT_EQ(view.boxes[Box::Servidor], c.server) << "nothing of the registration ran";

        op.asked.clear();
        // Called twice to show that repeated starts stay silent and still write no file.
        for (int start = 0; start < 2; ++start)
            form.RegistrarBases();
        EXPECT_TRUE(op.asked.empty()) << ::testing::PrintToString(messages());
        EXPECT_FALSE(ExisteArchivo(bases()));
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
    // The message's title comes from the form's `appTitle`.
    EXPECT_EQ(op.asked[0].title, "ocnp");
    // Reading the list again finds no entries, because the path is a folder.
    EXPECT_TRUE(view.list.empty()); // the list is still read again
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

TEST_F(AccessFormTest, AnErrorBeforeTheAppendIsReportedAndTheRegistrationGoesOnAtTheSitesProgram) {
    // A port beyond any number fails before the trial connection: the trial, the connection and the
    // append are passed over; closing the connection that never opened is an error registering passes
    // over in silence; the list is still read again.
    writeBases("OTRA / SRV02,otra,otra,X,srv02\r\n");
    form.appTitle = "ocnp";
    // A port of 400 nines fails before the trial connection. The error is number 6 with an OK-only
    // style, the file keeps its one line and the list is still read.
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
    // Skipped on Windows because the program written below is a shell script.
    OCNP_SKIP_ON_WINDOWS("the stand-in program is a shell script");
    const std::string out = fx.dir.file("odbc-args.txt");
    const std::string program = fx.dir.file("ODBC.exe");
    // The script writes its first argument to `out`, so the test sees what the form passed.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The database name is set in the connection settings before registering.
    data::DbPrincipal().settings().gDBName = "EMPRESA";
    type("(embedded)", "EMPRESA");
    form.CmdRegistrar_Click();
    // Polls up to 200 times 10 ms, about two seconds, because the program runs apart from the test
    // and may not have written its output yet.
    for (int i = 0; i < 200 && readBytes(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readBytes(out), "Server=(embedded);DB=EMPRESA;");
}

// RegistrarBases appends the typed connection only when BASES.TXT holds no record. A missing file,
// an empty file and lines that are no records ("basura", blank lines) all count as none.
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
        // Whether or not it registers, the form reports BASES.TXT as its file path.
        EXPECT_EQ(form.filePath(), bases());
    }
}

// A trial connection answers only through its boolean result. A database that does not exist and
// an odd provider string both give false, nothing is said to the operator, and the principal
// connection is left closed.
TEST_F(AccessFormTest, TrialConnectionReportsOnlyThroughItsResult) {
    EXPECT_TRUE(form.ExisteBaseDeDatos("(embedded)", "EMPRESA", "EMPRESA", "EMPRESA", "SQLOLEDB"));
    EXPECT_FALSE(form.ExisteBaseDeDatos("(embedded)", "NOEXISTE", "NOEXISTE", "NOEXISTE", "SQLOLEDB"));
    EXPECT_FALSE(form.ExisteBaseDeDatos("(embedded)", "EMPRESA", "x", "x", "PROVEEDOR;RARO"));
    EXPECT_TRUE(op.asked.empty());
    EXPECT_FALSE(data::DbPrincipal().isOpen());
}

} // namespace
} // namespace ocnp::access

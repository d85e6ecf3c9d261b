// Texts with apostrophes that the start-up layer writes to the company database (the audit trail, the
// settings, the access-log row) arrive as those texts, and the rows are found again by them.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Session.h"
#include "config/Config.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "startup/AccessLog.h"
#include "startup/Audit.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

using namespace ocnp;
using namespace ocnp::config;
using namespace ocnp::startup;
using data::DbPrincipal;
using ocnp::testing::RecordingProcess;
using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

namespace {

// The fixed instant of every test. SetUp dates the demo databases to its day and starts the manual
// clock on it. The exit test expects "08/12/26 10:31", which is this instant plus one minute,
// shown as day/month/two-digit year.
const DateTime kNow = DateTime::fromCivilOrThrow(2026, 12, 8, 10, 30, 0);

class ApostropheInStartup : public ::testing::Test {
protected:
    // The order matters. The settings cache is emptied, fresh data access, session and demo
    // databases are made in `dir`, and the manual clock is installed before the company opens, so
    // every row is stamped with `kNow`. ASSERT_TRUE stops the test if the company cannot open.
    void SetUp() override {
        cfgCacheReset();
        demo::DemoOptions o;
        o.today = kNow.date();
        ocnp::testing::startOnDemoDatabases(dir.str(), o);
        setClock(&manual);
        ASSERT_TRUE(ocnp::testing::openEmbeddedCompany("EMPRESA", false).isOpen());
    }
    // Puts the real clock back and drops the data-access objects, so the next test starts from
    // nothing.
    void TearDown() override {
        data::resetDataAccess();
        setClock(nullptr);
    }

    std::string scalar(const std::string& sql) {
        data::RecordsetPtr rs;
        DbPrincipal().AbrirRecordset(sql, rs);
        std::string v = !rs || rs->eof() ? "<none>" : rs->field(size_t{0}).value().toString();
        DbPrincipal().CierraRecordset(rs);
        return v;
    }

    TempDir dir;
    // This works only because `dir` is declared above it: members are built in declaration order.
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ManualClock manual{kNow};
    // Each test ends by checking that no question was put to the operator.
    ScriptedOperator op;
    RecordingProcess process;
};

// The expected "Proceso" is "ocnp", the name given to AppPaths::set, plus ParametroAdicional. The
// text ending in "''" checks that an already doubled pair is stored as two apostrophes.
TEST_F(ApostropheInStartup, AuditRowKeepsEveryText) {
    session().UsuarioIngresado = "O'BRIEN";
    session().ParametroAdicional = "L'1";
    std::string complemento;
    RegistraAccionComprobante(DbPrincipal(), "NC'F", "0001'00001234", complemento, true, false, false,
                              "Anulado por O'Brien ''", "1'2", false);
    struct Column {
        const char* name;
        const char* expected;
    };
    for (const Column& c : {Column{"TC", "NC'F"}, Column{"IdComprobante", "0001'00001234"},
                            Column{"Usuario", "O'BRIEN"}, Column{"SYSTEMUSER", "Anulado por O'Brien ''"},
                            Column{"Cuenta", "1'2"}, Column{"Proceso", "ocnp L'1"}}) {
        EXPECT_EQ(scalar(std::string("SELECT ") + c.name + " FROM V_MV_CPTEACCIONES"), c.expected) << c.name;
    }
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(ApostropheInStartup, SettingWrittenAndReadBackAsTyped) {
    std::string aux;
    GrabaDfg(DbPrincipal(), "Carpeta'Destino", Variant("C:\\D'Angelo\\"), "o'k", false, "DATOS", true, false);
    // Emptied so that Cfg reads the row back from the table.
    cfgCacheReset();
    EXPECT_EQ(Cfg(DbPrincipal(), "Carpeta'Destino", aux), "C:\\D'Angelo\\");
    EXPECT_EQ(aux, "o'k");
    // Written again: the row is found by its key and updated, not duplicated.
    GrabaDfg(DbPrincipal(), "Carpeta'Destino", Variant("x'y"), "", false, "DATOS", true, false);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TA_CONFIGURACION WHERE CLAVE = 'CARPETA''DESTINO'"), "1");
    EXPECT_EQ(scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CARPETA''DESTINO'"), "x'y");
    EXPECT_TRUE(op.asked.empty());
}

// The access row records the operator as typed (upper-cased), and the exit finds that row again.
TEST_F(ApostropheInStartup, AccessLogRowRecordsTheOperatorAndItsExit) {
    session().UsuarioIngresado = "o'brien";
    RegistraIngresoTarea(DbPrincipal(), "");
    // Stops here so that no Id of zero is used in the queries below.
    ASSERT_GT(session().IdControlAcceso, 0);
    const std::string id = std::to_string(session().IdControlAcceso);
    EXPECT_EQ(scalar("SELECT Usuario FROM Control_Acceso WHERE Id = " + id), "O'BRIEN");
    EXPECT_EQ(scalar("SELECT NombreUsuario FROM Control_Acceso WHERE Id = " + id), "o'brien");
    // One minute (10:30 to 10:31) separates the exit from the entry.
    manual.advanceMs(60 * 1000);
    RegistraEgreso(DbPrincipal());
    EXPECT_EQ(scalar("SELECT EGRESO FROM Control_Acceso WHERE Id = " + id), "08/12/26 10:31");
    EXPECT_TRUE(op.asked.empty());
}

} // namespace

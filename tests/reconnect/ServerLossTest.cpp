// Lost connections against a real PostgreSQL server reached through its ODBC driver, behind a relay
// that breaks the network on command.
#include "base/Clock.h"
#include "data/dbdll/DB_Dll.h"
#include "reconnect/FaultProxy.h"
#include "reconnect/PgServer.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ocnp::testing {
namespace {

using data::DbPrincipal;
using data::RecordsetPtr;

const std::string kLostQuestionTitle = "Conexión a la base de datos";
const std::string kStatementQuestionTitle = "AVISO AL OPERADOR";

// Everything the waiting window was told, in order.
struct ViewLog {
    std::vector<int> progress;
    std::vector<bool> retryEnabled;
    std::vector<std::string> messages;
    int shown = 0;
};

class LoggingView : public ReconnectView {
public:
    explicit LoggingView(ViewLog& log) : log_(log) {}
    void show() override { ++log_.shown; }
    void setMessage(const std::string& text) override { log_.messages.push_back(text); }
    void setProgress(int percent) override { log_.progress.push_back(percent); }
    void setRetryEnabled(bool enabled) override { log_.retryEnabled.push_back(enabled); }

private:
    ViewLog& log_;
};

// A scripted operator that also runs a hook when a question is put (the test acts on the network
// "while the operator reads it") and logs the waiting window.
class BedOperator : public ScriptedOperator {
public:
    std::function<void(const std::string& title)> onQuestion;
    ViewLog view;
    int messageBox(const std::string& text, int style, const std::string& title) override {
        if (onQuestion) onQuestion(title);
        return ScriptedOperator::messageBox(text, style, title);
    }
    std::unique_ptr<ReconnectView> createReconnectView() override {
        return std::make_unique<LoggingView>(view);
    }
};

// Waits take no time; a hook sees each one.
class InstantClock : public SystemClock {
public:
    std::function<void()> onSleep;
    int slept = 0;
    void sleepMs(int ms) override {
        slept += ms;
        if (onSleep) onSleep();
    }
};

class ServerBed : public ::testing::Test {
protected:
    void SetUp() override {
        PgServer& server = PgServer::instance();
        OCNP_NEEDS_SERVER(server, PgServer::required());
        data::resetDataAccess();
        setClock(&clock_);
        admin_ = server.direct();
        for (const char* sql : {"DROP TABLE IF EXISTS pedidos", "DROP TABLE IF EXISTS transferencias",
                                "CREATE TABLE pedidos (id integer PRIMARY KEY, nombre varchar(20))",
                                "CREATE TABLE transferencias (id integer)"})
            admin_->execute(sql);
        proxy_ = std::make_unique<FaultProxy>(server.port());
        DB_Dll_().settings().gServidor = "127.0.0.1";
        DB_Dll_().settings().gDBName = server.database();
        DB_Dll_().OpenServerADODB(false, data::kUseClient, server.connectionString(proxy_->port()), false,
                                  false);
        ASSERT_TRUE(DB_Dll_().openFlag()) << DB_Dll_().settings().gConnString;
    }

    void TearDown() override {
        setClock(nullptr);
        data::resetDataAccess();
        proxy_.reset();
    }

    static data::DB_Dll& DB_Dll_() { return DbPrincipal(); }

    // Rows as the server has them, read past the relay.
    std::vector<int> serverIds(const std::string& table = "pedidos") {
        std::vector<int> ids;
        auto rs = admin_->execute("SELECT id FROM " + table + " ORDER BY id");
        while (!rs->eof()) {
            ids.push_back(static_cast<int>(rs->field("id").value().toDouble()));
            rs->moveNext();
        }
        return ids;
    }

    // A read through the data-access class, as the system's routines make it.
    std::vector<int> readThroughLayer() {
        RecordsetPtr rs;
        DB_Dll_().AbrirRecordset("SELECT id, nombre FROM pedidos ORDER BY id", rs);
        std::vector<int> ids;
        if (!rs || rs->state() != data::kStateOpen) return ids;
        while (!rs->eof()) {
            ids.push_back(static_cast<int>(rs->field("id").value().toDouble()));
            rs->moveNext();
        }
        DB_Dll_().CierraRecordset(rs);
        return ids;
    }

    static std::string insertStatement(int id) {
        return "INSERT INTO pedidos (id, nombre) VALUES (" + std::to_string(id) + ", 'pedido')";
    }
    void write(int id) { DB_Dll_().EjecutaConsultaSQL(insertStatement(id)); }
    data::Errors& layerErrors() { return DB_Dll_().gCnn()->errors(); }

    static std::string lostQuestionText() {
        return "SE PERDIÓ LA CONEXION CON EL SERVIDOR. (127.0.0.1) \r\n\r\n¿Querés que intentemos reconectar "
               "(Sí) "
               "\r\no cerrar la aplicación (No)?";
    }
    std::string statementQuestionText() const {
        return "\r\n\r\n\r\nSe perdio la conexion con la base de datos " + PgServer::instance().database() +
               "\r\n Servidor 127.0.0.1\r\n\r\nElija SI para reintentar conectarse\r\nElija NO para cerrar "
               "la "
               "aplicacion\r\n\r\n\r\n";
    }

    InstantClock clock_;
    BedOperator op_;
    RecordingProcess process_;
    data::ConnectionPtr admin_;
    std::unique_ptr<FaultProxy> proxy_;
};

// A dropped link with the server still there: every read reconnects at once and runs again, and the
// operator sees nothing. Three drops in a row stay silent because each success resets the count.
TEST_F(ServerBed, LossDuringAbrirRecordsetReconnectsSilentlyAndRunsTheReadAgain) {
    write(1);
    write(2);
    for (int round = 0; round < 3; ++round) {
        proxy_->cutAll();
        EXPECT_EQ(readThroughLayer(), (std::vector<int>{1, 2})) << "round " << round;
    }
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
    EXPECT_EQ(proxy_->cuts(), 3);
    EXPECT_EQ(proxy_->accepted(), 4); // the first open and one reconnection per drop
    EXPECT_TRUE(DB_Dll_().openFlag());
}

// The server itself ends the session (an administrator's terminate, as on a server restart).
TEST_F(ServerBed, SessionEndedByTheServerCountsAsALostConnection) {
    write(1);
    RecordsetPtr rs;
    DB_Dll_().AbrirRecordset("SELECT pg_backend_pid() AS pid", rs);
    ASSERT_EQ(rs->state(), data::kStateOpen);
    const std::string pid = rs->field("pid").value().toString();
    DB_Dll_().CierraRecordset(rs);
    admin_->execute("SELECT pg_terminate_backend(" + pid + ")");

    // The statement path sees the SQL Server network error every engine maps onto.
    long n = 0;
    std::string probe = "SELECT 1";
    auto raw = DB_Dll_().gCnn();
    EXPECT_THROW(raw->execute(probe, n), data::DbException);
    ASSERT_FALSE(raw->errors().empty());
    EXPECT_EQ(raw->errors().item(0).nativeError, data::err::kNativeNetwork);
    EXPECT_EQ(raw->errors().item(0).number, data::err::kUnspecified);

    EXPECT_EQ(readThroughLayer(), (std::vector<int>{1}));
    EXPECT_TRUE(op_.asked.empty());
}

// The relay drops the INSERT before the server sees it: the re-run is the only copy that arrives, so
// the row is there exactly once, and the rows written before the loss are all still there.
TEST_F(ServerBed, InsertLostOnTheWayRunsOnceMoreAndTheRowIsThereOnce) {
    write(1);
    write(2);
    proxy_->cutWhenClientSends("VALUES (3,");
    write(3);
    EXPECT_EQ(proxy_->cuts(), 1);
    EXPECT_TRUE(layerErrors().empty());
    EXPECT_EQ(serverIds(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
}

// Each read finds the link open, loses it on the statement, and the server then refuses connections.
// The first two losses try once silently before asking; the third asks at once. "No" ends the process.
TEST_F(ServerBed, ThirdConsecutiveLossAsksAtOnceAndNoEndsTheProcess) {
    write(1);
    std::vector<int> refusedAtQuestion;
    op_.onQuestion = [&](const std::string&) { refusedAtQuestion.push_back(proxy_->refused()); };
    op_.answers = {kNo, kNo, kNo};
    std::vector<int> silentAttempts;
    for (int loss = 0; loss < 3; ++loss) {
        proxy_->setRefusing(false);
        proxy_->cutWhenClientSends("FROM pedidos", true);
        const int before = proxy_->refused();
        EXPECT_THROW(readThroughLayer(), ProcessEnded) << "loss " << loss;
        ASSERT_EQ(refusedAtQuestion.size(), static_cast<size_t>(loss + 1));
        silentAttempts.push_back(refusedAtQuestion.back() - before);
    }
    EXPECT_EQ(silentAttempts, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(process_.codes,
              (std::vector<int>{kExitClosedByOperator, kExitClosedByOperator, kExitClosedByOperator}));
    ASSERT_EQ(op_.asked.size(), 3u);
    for (const auto& q : op_.asked) {
        EXPECT_EQ(q.title, kLostQuestionTitle);
        EXPECT_EQ(q.text, lostQuestionText());
        EXPECT_EQ(q.style, kYesNo | kCritical);
    }
    EXPECT_EQ(op_.view.shown, 0); // no waiting window after "No"
}

// The server stays away for more than a cycle of ten attempts: the window starts a new cycle without
// asking, and the first attempt that gets through ends the wait and the read runs again.
TEST_F(ServerBed, WaitingCyclesUntilTheServerReturnsThenTheReadSucceeds) {
    write(1);
    write(2);
    proxy_->cutAll();
    proxy_->setRefusing(true);
    op_.answers = {kYes};
    // One silent attempt, a full cycle of ten, then three more before the server comes back.
    clock_.onSleep = [&] {
        if (proxy_->refused() >= 14) proxy_->setRefusing(false);
    };
    EXPECT_EQ(readThroughLayer(), (std::vector<int>{1, 2}));
    EXPECT_EQ(proxy_->refused(), 14);
    ASSERT_EQ(op_.asked.size(), 1u);
    EXPECT_EQ(op_.asked[0].title, kLostQuestionTitle);
    EXPECT_EQ(op_.view.progress,
              (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 0, 10, 20, 30, 40}));
    // "Reintentar" is offered on the last attempt of a cycle only.
    std::vector<bool> retry(14, false);
    retry[9] = true;
    EXPECT_EQ(op_.view.retryEnabled, retry);
    ASSERT_FALSE(op_.view.messages.empty());
    EXPECT_EQ(op_.view.messages[0], "Intentando reconectar con el servidor...\r\nAbrirRecordset");
    EXPECT_EQ(clock_.slept, 13 * 500);
    EXPECT_TRUE(process_.codes.empty());
}

// The in-statement recovery of EjecutaConsultaSQL: after four failed attempts the operator is asked.
// "No" ends the process with nothing written; "Yes" with the server back runs the INSERT once.
TEST_F(ServerBed, StatementRecoveryAsksAfterFailedAttempts) {
    struct Case {
        const char* name;
        int answer;
        std::vector<int> rows;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"no", kNo, {1, 2}, {kExitClosedByOperator}},
        {"yes, server back", kYes, {1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        admin_->execute("DELETE FROM pedidos");
        op_.asked.clear();
        process_.codes.clear();
        proxy_->setRefusing(false);
        ASSERT_TRUE(DB_Dll_().ReintentaConectar());
        write(1);
        write(2);
        proxy_->cutAll();
        proxy_->setRefusing(true);
        const int before = proxy_->refused();
        int attemptsBeforeQuestion = -1;
        op_.onQuestion = [&](const std::string&) {
            attemptsBeforeQuestion = proxy_->refused() - before;
            if (c.answer == kYes) proxy_->setRefusing(false);
        };
        op_.answers = {c.answer};
        if (c.answer == kNo) {
            EXPECT_THROW(write(3), ProcessEnded);
        } else {
            write(3);
        }
        EXPECT_EQ(attemptsBeforeQuestion, 4);
        ASSERT_EQ(op_.asked.size(), 1u);
        EXPECT_EQ(op_.asked[0].title, kStatementQuestionTitle);
        EXPECT_EQ(op_.asked[0].text, statementQuestionText());
        EXPECT_EQ(op_.asked[0].style, kYesNo | kCritical);
        EXPECT_EQ(serverIds(), c.rows);
        EXPECT_EQ(process_.codes, c.codes);
        if (c.answer == kYes) {
            EXPECT_TRUE(layerErrors().empty());
        }
    }
}

// Three losses in one call, each time reconnecting at the first attempt: the third time the statement
// is not run again, and the caller still finds the failure in the error list.
TEST_F(ServerBed, ThreeLossesInOneStatementGiveUpWithTheErrorKept) {
    proxy_->cutWhenClientSends("VALUES (7,", false, 3);
    write(7);
    EXPECT_EQ(proxy_->cuts(), 3);
    EXPECT_EQ(proxy_->accepted(), 4); // each loss reconnected at the first attempt
    EXPECT_TRUE(serverIds().empty());
    ASSERT_FALSE(layerErrors().empty());
    EXPECT_EQ(layerErrors().item(0).nativeError, data::err::kNativeNetwork);
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
}

// Transaction control is left to the transaction wrapper: no reconnection, no question, the error stays.
TEST_F(ServerBed, StatementsWithTransAreNotRecovered) {
    const char* statements[] = {"BEGIN TRANSACTION", "INSERT INTO transferencias (id) VALUES (1)"};
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        proxy_->setRefusing(false);
        ASSERT_TRUE(DB_Dll_().ReintentaConectar());
        proxy_->cutAll();
        const int accepted = proxy_->accepted();
        DB_Dll_().EjecutaConsultaSQL(sql);
        ASSERT_FALSE(layerErrors().empty());
        EXPECT_EQ(layerErrors().item(0).nativeError, data::err::kNativeNetwork);
        EXPECT_EQ(proxy_->accepted(), accepted);
    }
    EXPECT_TRUE(serverIds("transferencias").empty());
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_TRUE(process_.codes.empty());
}

// A result set still reading when the link drops must not stand in the way of the reconnection.
TEST_F(ServerBed, ReadStillOpenWhenTheLinkDropsDoesNotBlockTheReconnection) {
    admin_->execute("INSERT INTO pedidos SELECT g, 'p' FROM generate_series(1, 2000) g");
    RecordsetPtr open;
    DB_Dll_().AbrirRecordset("SELECT id FROM pedidos ORDER BY id", open);
    ASSERT_EQ(open->state(), data::kStateOpen);
    open->moveNext();
    proxy_->cutAll();
    EXPECT_EQ(readThroughLayer().size(), 2000u);
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_EQ(proxy_->accepted(), 2);
}

// The driver fetches in chunks (psqlODBC's declared cursors), so a plain read would meet a failure only on
// a later move. The layer's client-side open reads every row at the open: a failing row and a link lost
// between chunks reach AbrirRecordset's own handling (the error dialog; a silent reconnection and the read
// once more).
TEST_F(ServerBed, FailuresInTheMiddleOfAReadReachTheOpen) {
    admin_->execute("INSERT INTO pedidos SELECT g, 'p' FROM generate_series(1, 1000) g");
    DB_Dll_().gCnn()->close();
    DB_Dll_().OpenServerADODB(
        false, data::kUseClient,
        PgServer::instance().connectionString(proxy_->port()) + "UseDeclareFetch=1;Fetch=100;", false, false);
    ASSERT_TRUE(DB_Dll_().openFlag());

    // A row that fails to compute, far past the first chunk.
    RecordsetPtr rs;
    op_.answers = {kAbort};
    DB_Dll_().AbrirRecordset("SELECT id, 1 / (id - 900) AS x FROM pedidos ORDER BY id", rs);
    ASSERT_EQ(op_.asked.size(), 1u);
    EXPECT_EQ(op_.asked[0].kind, "error");
    EXPECT_EQ(op_.asked[0].title, "AbrirRecordset");
    EXPECT_NE(op_.asked[0].text.find("divide por cero"), std::string::npos) << op_.asked[0].text;
    EXPECT_EQ(rs->state(), data::kStateClosed);

    // The link drops when the driver asks for the second chunk.
    op_.asked.clear();
    proxy_->cutWhenClientSends("fetch");
    const std::vector<int> ids = readThroughLayer();
    EXPECT_EQ(proxy_->cuts(), 1);
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_EQ(proxy_->accepted(), 3); // the two opens and the reconnection
}

// The system writes dates as 'dd/mm/yyyy': every session reads them day first, also the one a reconnection
// opens, whatever the server's own setting (month first here).
TEST_F(ServerBed, DatesReadDayFirstAfterEveryOpen) {
    auto fallback = admin_->execute("SELECT reset_val FROM pg_settings WHERE name = 'DateStyle'");
    ASSERT_NE(fallback->field(size_t{0}).value().toString().find("MDY"), std::string::npos)
        << "the server's own order must differ for this test to mean anything";
    auto dayOf = [&] {
        RecordsetPtr rs;
        DB_Dll_().AbrirRecordset("SELECT CAST('02/12/2026' AS date) AS d", rs);
        EXPECT_EQ(rs->state(), data::kStateOpen);
        const auto d = rs->field("d").value().toDate();
        DB_Dll_().CierraRecordset(rs);
        return d ? d->format("dd/mm/yyyy") : std::string("?");
    };
    EXPECT_EQ(dayOf(), "02/12/2026");
    proxy_->cutAll();
    EXPECT_EQ(dayOf(), "02/12/2026"); // read again on a new session
    EXPECT_EQ(proxy_->accepted(), 2);
    ASSERT_TRUE(DB_Dll_().ReintentaConectar());
    EXPECT_EQ(dayOf(), "02/12/2026");
}

// Changes through a result set on a server: the key from the catalog, rows that cannot be told apart left
// alone, milliseconds kept.
TEST_F(ServerBed, ResultSetChangesReachExactlyOneRow) {
    admin_->execute("DROP TABLE IF EXISTS marcas");
    admin_->execute("CREATE TABLE marcas (x integer, cuando timestamp(3))");
    admin_->execute(
        "INSERT INTO marcas VALUES (1, '2024-03-01 08:30:00.250'), (1, '2024-03-01 08:30:00.250'), "
        "(2, '2026-12-02 23:59:58.997')");
    admin_->execute("INSERT INTO pedidos VALUES (1, 'uno'), (2, 'dos')");
    auto conn = DB_Dll_().gCnn();
    struct Case {
        const char* name;
        const char* source;
        const char* column;
        long error;
        const char* check;
        const char* expected;
    } cases[] = {
        {"primary key", "SELECT * FROM pedidos WHERE id = 2", "nombre", 0,
         "SELECT string_agg(nombre, ',' ORDER BY id) FROM pedidos", "uno,nuevo"},
        {"equal rows", "SELECT x, cuando FROM marcas WHERE x = 1", "cuando", data::err::kRowNotUnique,
         "SELECT string_agg(x::text, ',' ORDER BY x) FROM marcas", "1,1,2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rs = data::Recordset::create();
        rs->open(c.source, conn, data::kOpenDynamic, data::kLockOptimistic);
        ASSERT_FALSE(rs->eof());
        try {
            rs->field(c.column).setValue(c.error ? Variant(DateTime::fromCivilOrThrow(2020, 1, 1))
                                                 : Variant("nuevo"));
            rs->update();
            EXPECT_EQ(c.error, 0);
        } catch (const data::DbException& e) {
            EXPECT_EQ(e.number(), c.error) << e.description();
            rs->cancelUpdate();
        }
        rs->close();
        auto check = admin_->execute(c.check);
        EXPECT_EQ(check->field(size_t{0}).value().toString(), c.expected);
    }
    // The row with milliseconds is found by its values (no key) and changed.
    auto rs = data::Recordset::create();
    rs->open("SELECT x, cuando FROM marcas WHERE x = 2", conn, data::kOpenDynamic, data::kLockOptimistic);
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("cuando").value().toDate()->toIso(), "2026-12-02 23:59:58.997");
    rs->field("x").setValue(3);
    rs->update();
    rs->close();
    auto check = admin_->execute("SELECT x FROM marcas WHERE cuando = '2026-12-02 23:59:58.997'");
    EXPECT_EQ(check->field(size_t{0}).value().toLong(), 3);
}

} // namespace
} // namespace ocnp::testing

// Batches, transactions and triggers as SQL Server documents them, checked through the FreeTDS driver
// against recorded answers: which error a batch ends with, what @@TRANCOUNT is afterwards and which rows
// stay. Each row of the table says which documented behaviour it records.
#include "data/client/Connection.h"
#include "data/client/EngineFactory.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

// T's row 5 has an audit trigger on its deletion whose text is too long for its column (8152 inside the
// trigger).
const char* const kSchema =
    "CREATE TABLE T (ID INT PRIMARY KEY, N INT CHECK (N >= 0), NOMBRE VARCHAR(5));"
    "CREATE TABLE AUDITORIA (QUE VARCHAR(5));"
    "CREATE TRIGGER T_AUDITA AFTER DELETE ON T WHEN old.ID = 5 BEGIN "
    "INSERT INTO AUDITORIA (QUE) VALUES ('DEMASIADO LARGO'); END;"
    "INSERT INTO T (ID, N) VALUES (5, 0);";

struct Answer {
    long native = 0;      // the first error the batch ends with, 0 when none
    long tranCount = 0;   // SELECT @@TRANCOUNT afterwards
    std::string ids;      // SELECT ID FROM T ORDER BY ID afterwards, in this session
};

struct Case {
    const char* name;
    const char* batch;
    Answer expected;
};

// From "SET XACT_ABORT (Transact-SQL)": with XACT_ABORT OFF (a session's default) an error that ends its
// statement (a duplicate key, a constraint, a truncation) rolls back that statement only and the batch and
// its transaction go on; with XACT_ABORT ON any run-time error ends and rolls back the whole transaction
// and the batch; ON is the default inside a trigger. From "Database Engine Errors": a conversion error
// (245) ends the batch, leaving the transaction open. From "@@TRANCOUNT" and "BEGIN TRANSACTION": each
// BEGIN TRANSACTION adds one, COMMIT takes one away (the outermost commits), ROLLBACK ends them all;
// COMMIT without a transaction is 3902. From "Batches of SQL Statements" and "Deferred Name Resolution":
// a batch is compiled whole before any of it runs, so a syntax error (102) or a column a table has not
// got (207) anywhere in it runs none of it; a table not there yet is resolved when its statement runs.
const Case kCases[] = {
    {"ASyntaxErrorAnywhereRunsNoneOfTheBatch",
     "INSERT INTO T (ID, N) VALUES (1, 0); SELECT FROM T WHERE; INSERT INTO T (ID, N) VALUES (3, 0)",
     {102, 0, "5"}},
    {"AnUnknownColumnOfAKnownTableRunsNoneOfTheBatch",
     "INSERT INTO T (ID, N) VALUES (1, 0); SELECT NO_EXISTE FROM T; INSERT INTO T (ID, N) VALUES (3, 0)",
     {207, 0, "5"}},
    {"AnUnknownTableWaitsForItsStatement",
     "INSERT INTO T (ID, N) VALUES (1, 0); SELECT N FROM NO_EXISTE; INSERT INTO T (ID, N) VALUES (3, 0)",
     {208, 0, "1,5"}},
    {"DuplicateKeyEndsItsStatementOnly",
     "BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); INSERT INTO T (ID, N) VALUES (1, 0); "
     "INSERT INTO T (ID, N) VALUES (3, 0); COMMIT TRANSACTION",
     {2627, 0, "1,3,5"}},
    {"CheckConstraintEndsItsStatementOnly",
     "BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); INSERT INTO T (ID, N) VALUES (2, -1); "
     "INSERT INTO T (ID, N) VALUES (3, 0); COMMIT TRANSACTION",
     {547, 0, "1,3,5"}},
    {"TruncationEndsItsStatementOnly",
     "BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); "
     "INSERT INTO T (ID, N, NOMBRE) VALUES (2, 0, 'DEMASIADO'); INSERT INTO T (ID, N) VALUES (3, 0); "
     "COMMIT TRANSACTION",
     {8152, 0, "1,3,5"}},
    {"XactAbortEndsTheTransactionAndTheBatch",
     "SET XACT_ABORT ON; BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (4, 0); "
     "INSERT INTO T (ID, N) VALUES (4, 0); INSERT INTO T (ID, N) VALUES (6, 0); COMMIT TRANSACTION",
     {2627, 0, "5"}},
    {"AnErrorInATriggerEndsTheTransactionAndTheBatch",
     "BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); DELETE FROM T WHERE ID = 5; "
     "INSERT INTO T (ID, N) VALUES (7, 0); COMMIT TRANSACTION",
     {8152, 0, "5"}},
    {"AnErrorInATriggerUndoesItsStatementOutsideATransaction", "DELETE FROM T WHERE ID = 5; "
                                                               "INSERT INTO T (ID, N) VALUES (7, 0)",
     {8152, 0, "5"}},
    {"AConversionErrorEndsTheBatchNotTheTransaction",
     "BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); INSERT INTO T (ID, N) VALUES (2, 'x'); "
     "INSERT INTO T (ID, N) VALUES (3, 0)",
     {245, 1, "1,5"}},
    {"TextTransactionsCount", "BEGIN TRANSACTION; BEGIN TRAN; INSERT INTO T (ID, N) VALUES (1, 0)",
     {0, 2, "1,5"}},
    {"AnInnerCommitOnlyCounts", "BEGIN TRANSACTION; BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); COMMIT",
     {0, 1, "1,5"}},
    {"RollbackEndsEveryLevel",
     "BEGIN TRANSACTION; BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0); ROLLBACK TRANSACTION",
     {0, 0, "5"}},
    {"CommitWithoutATransaction", "COMMIT TRANSACTION", {3902, 0, "5"}},
};

// A failing row names its case and batch, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << c.batch; }

class SqlServerBatch : public ::testing::TestWithParam<Case> {};

TEST_P(SqlServerBatch, AnswersAsDocumented) {
    OCNP_TDS_TEST_SERVER_ONLY("the table and its trigger are made in the test server's database file");
    const Case& c = GetParam();
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), kSchema);
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    Answer got;
    try {
        conn->execute(c.batch);
    } catch (const DbException&) {
        got.native = conn->errors().empty() ? -1 : conn->errors()[0].nativeError;
    }
    got.tranCount = conn->execute("SELECT @@TRANCOUNT AS N")->field("N").value().toLong();
    auto rs = conn->execute("SELECT ID FROM T ORDER BY ID");
    for (; !rs->eof(); rs->moveNext())
        got.ids += (got.ids.empty() ? "" : ",") + rs->field("ID").value().toString();
    EXPECT_EQ(got.native, c.expected.native) << c.batch;
    EXPECT_EQ(got.tranCount, c.expected.tranCount) << c.batch;
    EXPECT_EQ(got.ids, c.expected.ids) << c.batch;
}

INSTANTIATE_TEST_SUITE_P(Documented, SqlServerBatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A transaction begun through the driver (SQL_AUTOCOMMIT_OFF: FreeTDS's transaction request) counts as
// one begun as text does, and a trigger's error ends it too: the driver's commit then has none to commit.
TEST(SqlServerBatchDriver, ADriverTransactionEndsWithATriggersError) {
    OCNP_TDS_TEST_SERVER_ONLY("the trigger is made in the test server's database file");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"), kSchema);
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    auto conn = Connection::create();
    conn->open(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    conn->beginTrans();
    conn->execute("INSERT INTO T (ID, N) VALUES (1, 0)");
    EXPECT_EQ(conn->execute("SELECT @@TRANCOUNT AS N")->field("N").value().toLong(), 1);
    EXPECT_THROW(conn->execute("DELETE FROM T WHERE ID = 5"), DbException);
    EXPECT_EQ(conn->errors()[0].nativeError, 8152);
    EXPECT_EQ(conn->transactionOpen(), std::optional<bool>(false));
    EXPECT_EQ(ocnp::testing::queryOne(dir.file("PRUEBA.db"), "SELECT group_concat(ID) FROM T"), "5");
}

// An error met while a result's rows are being made comes after the rows already made, as SQL Server
// streams them ("arm lateerror" chooses the row): the first rows reach the client, then the error. A
// deadlock victim (1205) loses its transaction; a conversion error on a late row (245, 8114) ends the
// batch and leaves the transaction open.
TEST(SqlServerBatchStream, AnErrorAfterTheFirstRowsComesAfterThem) {
    OCNP_TDS_TEST_SERVER_ONLY("the control port chooses the row the error comes at");
    struct LateCase {
        int number;
        long tranCount;
        const char* ids;
    } cases[] = {{1205, 0, "5"}, {245, 1, "1,2,3,4,5"}, {8114, 1, "1,2,3,4,5"}};
    for (const auto& c : cases) {
        ocnp::testing::TempDir dir;
        ocnp::testing::execSql(dir.file("PRUEBA.db"), kSchema);
        TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
        OCNP_NEEDS_SERVER(server, TdsServer::required());
        OpenOptions options;
        options.conn = ConnectionString::parse(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
        auto engine = makeEngine(options.conn);
        engine->open(options);
        long n = 0;
        engine->execute("BEGIN TRANSACTION; INSERT INTO T (ID, N) VALUES (1, 0), (2, 0), (3, 0), (4, 0)", n, 30);
        ASSERT_EQ(server.control("arm lateerror 2 " + std::to_string(c.number) + " FROM T ORDER BY"), "ok 0");
        std::vector<long> read;
        long native = 0;
        try {
            auto cursor = engine->execute("SELECT ID FROM T ORDER BY ID", n, 30);
            while (cursor && cursor->fetch())
                read.push_back(static_cast<long>(cursor->value(0).toLong()));
        } catch (const DbException& e) {
            native = e.records().empty() ? -1 : e.records()[0].nativeError;
        }
        EXPECT_EQ(native, c.number);
        EXPECT_EQ(read, (std::vector<long>{1, 2})) << c.number << ": the rows before the error arrive first";
        auto count = engine->execute("SELECT @@TRANCOUNT", n, 30);
        ASSERT_TRUE(count && count->fetch());
        EXPECT_EQ(count->value(0).toLong(), c.tranCount) << c.number;
        std::string ids;
        auto rows = engine->execute("SELECT ID FROM T ORDER BY ID", n, 30);
        while (rows && rows->fetch())
            ids += (ids.empty() ? "" : ",") + rows->value(0).toString();
        EXPECT_EQ(ids, c.ids) << c.number;
    }
}

} // namespace
} // namespace ocnp::data

namespace ocnp::data {
namespace {

// Row counts: a trigger's own statements send theirs ahead of the statement's, and SET NOCOUNT ON sends none
// (the driver's count is -1, "not known"). Through FreeTDS a text batch's count is then the first one sent,
// the trigger's, while a statement with parameters gets its own (Microsoft's drivers return each count as a
// result of its own); the statement's own @@ROWCOUNT read in its batch is its own whatever the driver does.
TEST(SqlServerBatchCounts, NoCountAndATriggersOwnCounts) {
    OCNP_TDS_TEST_SERVER_ONLY("the trigger is made in the test server's database file");
    ocnp::testing::TempDir dir;
    ocnp::testing::execSql(dir.file("PRUEBA.db"),
                           "CREATE TABLE T (ID INT PRIMARY KEY, N INT);"
                           "CREATE TABLE AUDITORIA (QUE VARCHAR(20));"
                           // Three audit rows for each row changed: the trigger's count is never the
                           // statement's.
                           "CREATE TRIGGER T_AUDITA AFTER UPDATE ON T BEGIN "
                           "INSERT INTO AUDITORIA (QUE) VALUES ('cambio'), ('antes'), ('despues'); END;"
                           "INSERT INTO T (ID, N) VALUES (1, 0), (2, 0), (3, 0);");
    TdsServer server(dir.str(), {"PRUEBA:PRUEBA"});
    OCNP_NEEDS_SERVER(server, TdsServer::required());
    OpenOptions options;
    options.conn = ConnectionString::parse(server.connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
    auto engine = makeEngine(options.conn);
    engine->open(options);
    const std::string update = "UPDATE T SET N = ? WHERE ID <= 2";
    long n = 0;
    engine->execute("UPDATE T SET N = 1 WHERE ID <= 2", n, 30);
    EXPECT_EQ(n, 6) << "a text batch's count through FreeTDS: the trigger's";
    EXPECT_EQ(engine->executeWithParams(update, {Variant(2)}, 30), 2) << "with parameters: the statement's own";
    EXPECT_EQ(engine->changeRows(update, {Variant(3)}, 30), 2);
    engine->execute("SET NOCOUNT ON", n, 30);
    engine->execute("UPDATE T SET N = 4 WHERE ID <= 2", n, 30);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(engine->changeRows(update, {Variant(5)}, 30), 2);
    engine->execute("SET NOCOUNT OFF", n, 30);
    engine->execute("UPDATE T SET N = 6 WHERE ID <= 2", n, 30);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(ocnp::testing::queryOne(dir.file("PRUEBA.db"), "SELECT count(*) FROM AUDITORIA"), "36");
}

} // namespace
} // namespace ocnp::data

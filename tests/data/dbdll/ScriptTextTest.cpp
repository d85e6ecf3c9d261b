// The transaction wrapper's batch and error message, and the Oracle script runner's cutting.
#include "data/dbdll/ScriptText.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using A = OracleAction;

// Day-first order, under which '31/12/2026' is translated with the DD/MM/YYYY format.
Regional dmy() {
    Regional r;
    r.dateOrder = DateOrder::DMY;
    return r;
}

// The number defaults to the command error; the notice checks pass their own.
ErrorRecord record(long native, const std::string& description, long number = err::kCommandError) {
    ErrorRecord r;
    r.number = number;
    r.nativeError = native;
    r.description = description;
    return r;
}

TEST(DbdllScriptBatch, JoinsTheEntriesThatHoldText) {
    // Entries that are blank after trimming are dropped, kept entries stay untrimmed, each is
    // followed by CR, and the result starts with "BEGIN TRANSACTION " and three CRs; when nothing
    // is left the result is empty rather than a bare BEGIN.
    EXPECT_EQ(scriptBatch({"", "  ", "INSERT INTO A VALUES (1)", "", "UPDATE B SET C = 2", ""}),
              "BEGIN TRANSACTION \r\r\rINSERT INTO A VALUES (1)\rUPDATE B SET C = 2\r");
    EXPECT_EQ(scriptBatch({" X "}), "BEGIN TRANSACTION \r\r\r X \r");
    EXPECT_EQ(scriptBatch({"", "   ", ""}), "");
    EXPECT_EQ(scriptBatch({}), "");
}

TEST(DbdllScriptOutcome, MessageFromTheErrorList) {
    struct Case {
        const char* name;
        std::vector<ErrorRecord> errors;
        bool quietDup, quietConstraint;
        bool failed;
        long native;
        std::string message, errorText;
    };
    const std::vector<ErrorRecord> three = {record(208, "El nombre de objeto 'X' no es válido."),
                                            record(102, "Sintaxis incorrecta."),
                                            record(3621, "Se terminó la instrucción.")};
    // Any record means failure, and the native number comes from the first record. The message
    // lists "native : description" with CR LF for each record, leaving out the closing notice
    // 3621. A quiet duplicate key or quiet constraint empties the message and leaves the plain
    // description as errorText; each quiet flag covers only its own number, and -1 is never
    // silenced.
    const Case cases[] = {
        {"no errors", {}, false, false, false, 0, "", ""},
        {"one entry",
         {record(8152, "Truncado")},
         false,
         false,
         true,
         8152,
         "8152 : Truncado\r\n",
         "8152 : Truncado\r\n"},
        {"three entries: the closing notice is left out", three, false, false, true, 208,
         "208 : El nombre de objeto 'X' no es válido.\r\n102 : Sintaxis incorrecta.\r\n",
         "208 : El nombre de objeto 'X' no es válido.\r\n102 : Sintaxis incorrecta.\r\n"},
        {"duplicate key, quiet",
         {record(2627, "Clave duplicada"), record(3621, "Fin")},
         true,
         false,
         true,
         2627,
         "",
         "Clave duplicada"},
        {"duplicate key, only constraint quiet",
         {record(2627, "Clave duplicada")},
         false,
         true,
         true,
         2627,
         "2627 : Clave duplicada\r\n",
         "2627 : Clave duplicada\r\n"},
        {"constraint, quiet",
         {record(547, "Conflicto con la restricción")},
         false,
         true,
         true,
         547,
         "",
         "Conflicto con la restricción"},
        {"negative native number", {record(-1, "x")}, true, true, true, -1, "-1 : x\r\n", "-1 : x\r\n"},
    };
    for (const auto& c : cases) {
        ScriptOutcome o = scriptOutcome(c.errors, c.quietDup, c.quietConstraint);
        EXPECT_EQ(o.failed, c.failed) << c.name;
        EXPECT_EQ(o.nativeError, c.native) << c.name;
        EXPECT_EQ(o.message, c.message) << c.name;
        EXPECT_EQ(o.errorText, c.errorText) << c.name;
        // The message is shown only when asked, on failure, and when it is not empty.
        EXPECT_EQ(o.showsMessage(true), c.failed && !c.message.empty()) << c.name;
        EXPECT_FALSE(o.showsMessage(false)) << c.name;
    }
}

TEST(DbdllOracleScript, Normalisation) {
    // SET NOCOUNT goes, BEGIN TRANSACTION becomes SET TRANSACTION, COMMIT TRANSACTION becomes
    // COMMIT, and GO with the line breaks around it becomes one blank; elsewhere CR LF leaves a
    // lone LF.
    EXPECT_EQ(
        normaliseOracleScript("SET NOCOUNT ON\r\nBEGIN TRANSACTION\r\nINSERT INTO T VALUES (1)\r\nGO\r\n"
                              "COMMIT TRANSACTION"),
        " \nSET TRANSACTION \nINSERT INTO T VALUES (1) COMMIT");
    EXPECT_EQ(normaliseOracleScript("begin trans delete from t go rollback trans set nocount off"),
              "SET TRANSACTION delete from t ROLLBACK ");
    EXPECT_EQ(normaliseOracleScript("A\r\nGO B"), "A B");
}

TEST(DbdllOracleScript, StatementsAndTransactionCalls) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<A> actions;
    };
    // The wrapper's own batch must come back as a Begin followed by one Execute per kept entry.
    const std::string batch = scriptBatch({"INSERT INTO A VALUES (1)", "", "INSERT INTO B VALUES (2)", ""});
    // Only these keywords start an action: "rollback tran" runs as a statement, an IF NOT EXISTS
    // test is skipped while its CREATE runs, an IF EXISTS test runs on its own, and text before
    // the first keyword, such as a lone SELECT, is dropped.
    const Case cases[] = {
        {"the wrapper's batch",
         batch,
         {{A::Begin, ""},
          {A::Execute, "INSERT INTO A VALUES (1)"},
          {A::Execute, "INSERT INTO B VALUES (2)"}}},
        {"commit alone", "COMMIT TRANSACTION", {{A::Commit, ""}}},
        {"an unknown word after ROLLBACK is a statement", "rollback tran", {{A::Execute, "rollback tran"}}},
        {"rollback trans", "rollback trans", {{A::Rollback, ""}}},
        {"a script written with CR LF",
         "BEGIN TRANSACTION\r\nDELETE FROM T\r\nCOMMIT TRANSACTION\r\n",
         {{A::Begin, ""}, {A::Execute, "DELETE FROM T"}, {A::Commit, ""}}},
        {"missing-object test is found but not executed",
         "IF NOT EXISTS (SELECT * FROM T) CREATE TABLE T (A INT)",
         {{A::Execute, "CREATE TABLE T (A INT)"}}},
        {"existence test is executed",
         "IF EXISTS (SELECT * FROM T) DROP TABLE T",
         {{A::Execute, "IF EXISTS (SELECT * FROM T)"}, {A::Execute, "DROP TABLE T"}}},
        {"a SELECT alone is never executed", "SELECT * FROM T", {}},
        {"text before the first keyword is skipped",
         "SELECT 1  update T set A = 1",
         {{A::Execute, "update T set A = 1"}}},
        {"statements are translated",
         "UPDATE T SET A = ISNULL(B,0) WHERE F = '31/12/2026'",
         {{A::Execute, "UPDATE T SET A = NVL(B,0) WHERE F = TO_DATE('31/12/2026','DD/MM/YYYY')"}}},
        {"SET NOCOUNT is dropped",
         "SET NOCOUNT ON INSERT INTO T VALUES (1) SET NOCOUNT OFF",
         {{A::Execute, "INSERT INTO T VALUES (1)"}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oracleScriptActions(c.script, dmy()), c.actions) << c.name;
}

TEST(DbdllOracleScript, AnErrorStopsTheRunAndKeepsWhatWasDone) {
    // "update " inside the literal cuts the second statement there, leaving an unclosed apostrophe.
    std::string script = "INSERT INTO A VALUES (1) INSERT INTO B VALUES ('update me')";
    std::vector<A> done;
    try {
        // The run throws at the cut statement, keeps the action already performed, and leaves the
        // unprocessed text in the script variable.
        forEachOracleAction(
            script, [&](const A& a) { done.push_back(a); }, dmy());
        ADD_FAILURE() << "no error";
    } catch (const DbException& e) {
        EXPECT_EQ(e.number(), err::kInvalidArgument);
    }
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (A{A::Execute, "INSERT INTO A VALUES (1)"}));
    EXPECT_EQ(script, "INSERT INTO B VALUES ('update me')");

    // An error of the connection (thrown by the performer) stops it the same way.
    std::string two = "DELETE FROM A DELETE FROM B";
    int calls = 0;
    // An exception from the performer passes through unchanged and ends the run, so the second
    // DELETE is never reached.
    EXPECT_THROW(forEachOracleAction(
                     two,
                     [&](const A&) {
                         ++calls;
                         throw DbException(err::kCommandError, "falla");
                     },
                     dmy()),
                 DbException);
    EXPECT_EQ(calls, 1);
}

TEST(DbdllOracleScript, ConsumesTheScriptVariable) {
    // Separators here are CR alone; the three actions consume the whole variable.
    std::string script = "BEGIN TRANSACTION\rDELETE FROM T\rCOMMIT TRANSACTION";
    int n = 0;
    forEachOracleAction(
        script, [&](const A&) { ++n; }, dmy());
    EXPECT_EQ(n, 3);
    EXPECT_EQ(script, "");
}

TEST(DbdllOracleScript, FilterAndNotice) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"set nocount on", ""},
                          {"IF NOT EXISTS (SELECT 1) X", ""},
                          {"if not exist", ""},
                          {"IF EXISTS (SELECT 1)", "IF EXISTS (SELECT 1)"},
                          {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (1)"}};
    for (const auto& c : cases) {
        // FiltraSentenciaOracle returns the filtered text and also writes it back to its argument;
        // SET NOCOUNT and IF NOT EXIST(S) statements vanish, while an IF EXISTS test is kept.
        std::string s = c.in;
        EXPECT_EQ(FiltraSentenciaOracle(s), c.out) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
    // A notice is exactly one record with number 265929; a second record, another number or an
    // empty list does not qualify.
    EXPECT_TRUE(isOracleScriptNotice({record(0, "aviso", 265929)}));
    EXPECT_FALSE(isOracleScriptNotice({record(0, "aviso", 265929), record(0, "otro", 265929)}));
    EXPECT_FALSE(isOracleScriptNotice({record(0, "x", 5)}));
    EXPECT_FALSE(isOracleScriptNotice({}));
}

} // namespace
} // namespace ocnp::data

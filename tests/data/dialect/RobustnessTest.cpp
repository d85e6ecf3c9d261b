// Any input either translates or raises the translator's command error: no crash, no endless loop.
#include "data/common/Error.h"
#include "data/dialect/TsqlToSqlite.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ocnp::data;
using namespace ocnp::data::dialect;

namespace {

// A translation passes when it succeeds or when it throws a DbException numbered kCommandError. A
// DbException with any other number fails the expectation, and any other std::exception is
// reported with its message.
void translateOrCommandError(const std::string& text, const TranslationContext& ctx) {
    try {
        translate(text, ctx);
    } catch (const DbException& e) {
        EXPECT_EQ(e.number(), err::kCommandError);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception " << e.what();
    }
}

// The callback only builds a schema name and attaches nothing, because translate needs the name
// and no database is opened in these tests.
TranslationContext context() {
    TranslationContext ctx;
    ctx.currentDatabase = "EMPRESA";
    ctx.attachDatabase = [](const std::string& db) { return "att_" + db; };
    return ctx;
}

// The fixed seed regenerates the same 3000 inputs on every run, so a failure can be reproduced.
// Embedded NULs and invalid UTF-8 bytes are included on purpose.
TEST(DialectRobustness, RandomBytes) {
    std::mt19937 gen(12345);
    const auto ctx = context();
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 199, so the empty string is among the inputs.
        std::string s(gen() % 200, '\0');
        for (auto& c : s)
            c = static_cast<char>(gen() % 256);
        translateOrCommandError(s, ctx);
    }
}

TEST(DialectRobustness, RandomTokenSoup) {
    // The pieces are keywords, literals, comments and line breaks the translator recognises.
    // Random orders of them get past tokenising and reach the parser's statement and expression
    // paths in combinations no hand-written case covers.
    static const std::vector<std::string> pieces = {"SELECT",
                                                    "TOP",
                                                    "1",
                                                    "(",
                                                    ")",
                                                    "+",
                                                    "-",
                                                    "*",
                                                    ",",
                                                    ".",
                                                    "[a]",
                                                    "'x'",
                                                    "N'y'",
                                                    "dbo",
                                                    "FROM",
                                                    "WHERE",
                                                    "=",
                                                    "BETWEEN",
                                                    "AND",
                                                    "'01/02/2026'",
                                                    "CAST",
                                                    "AS",
                                                    "DECIMAL(10,2)",
                                                    "CONVERT",
                                                    "VARCHAR(3)",
                                                    "with",
                                                    "(nolock)",
                                                    "DELETE",
                                                    "INSERT",
                                                    "INTO",
                                                    "VALUES",
                                                    "UPDATE",
                                                    "SET",
                                                    "BEGIN",
                                                    "TRANSACTION",
                                                    "COMMIT",
                                                    "GO\n",
                                                    "\r",
                                                    ";",
                                                    "UNION",
                                                    "ORDER",
                                                    "BY",
                                                    "CASE",
                                                    "WHEN",
                                                    "THEN",
                                                    "END",
                                                    "ALTER",
                                                    "TABLE",
                                                    "ADD",
                                                    "CONSTRAINT",
                                                    "DEFAULT",
                                                    "NULL",
                                                    "NOT",
                                                    "IN",
                                                    "LIKE",
                                                    "@@IDENTITY",
                                                    "DATEADD",
                                                    "day",
                                                    "a",
                                                    "b.c",
                                                    "x.y.z.w",
                                                    "--c\n",
                                                    "/*c*/",
                                                    "IDENTITY(1,1)",
                                                    "CREATE",
                                                    "LEFT",
                                                    "ISNULL",
                                                    "OVER",
                                                    "~",
                                                    "%",
                                                    "<>"};
    // A different fixed seed gives 1 to 40 pieces per input, each followed by a blank.
    std::mt19937 gen(777);
    const auto ctx = context();
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int n = 1 + static_cast<int>(gen() % 40);
        for (int k = 0; k < n; ++k)
            s += pieces[gen() % pieces.size()] + " ";
        translateOrCommandError(s, ctx);
    }
}

// Each input nests 100000 or 20000 levels deep. The helper accepts either a translation or a
// command error, but unbounded recursion would overflow the stack and crash the whole test binary
// instead of failing one check.
TEST(DialectRobustness, DeepNestingIsRefusedNotOverflowed) {
    const auto ctx = context();
    translateOrCommandError(std::string(100000, '('), ctx);
    translateOrCommandError("SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')'), ctx);
    translateOrCommandError("SELECT " + std::string(100000, '-') + "1", ctx);
    // Each repetition opens another CASE that is never closed, so the nesting depth grows by one
    // per iteration.
    std::string cases = "SELECT ";
    for (int i = 0; i < 20000; ++i)
        cases += "CASE WHEN a = 1 THEN ";
    translateOrCommandError(cases, ctx);
}

} // namespace

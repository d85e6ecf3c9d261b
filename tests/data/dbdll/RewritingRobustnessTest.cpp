// Random bytes and random token soups through every rewriting: each gives text or the invalid-argument
// error, never a crash or a hang.
#include "data/common/Error.h"
#include "data/dialect/OracleDialect.h"
#include "data/dbdll/ScriptText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace ocnp::data {
namespace {

// Keywords and fragments that the rewritings search for, mixed with line breaks, non-ASCII
// letters, lone bytes and single apostrophes and brackets, so random joins reach their branches
// and leave literals and brackets unbalanced.
const char* const kTokens[] = {"SELECT",
                               "TOP",
                               "top ",
                               "5",
                               "*",
                               "FROM",
                               "T",
                               "WHERE",
                               " WHERE ",
                               "ORDER BY ",
                               " GROUP BY ",
                               "LEN(",
                               " LEN (",
                               "[",
                               "]",
                               "'",
                               "''",
                               "'31/12/2026'",
                               "'1/2/26'",
                               "TO_DATE(TO_DATE(",
                               "'DD/MM/YYYY'),'DD/MM/YYYY')",
                               "103",
                               "TO_CHAR(",
                               "CONVERT(NVARCHAR,",
                               "CONVERT(INT,",
                               "Charindex",
                               "= ''",
                               "=''",
                               "SUBSTRING(",
                               "ISNULL(",
                               "(",
                               ")",
                               ",",
                               ".",
                               "{",
                               "@Admin_",
                               "@admin_",
                               "MA_CUENTAS",
                               "MV_ASIENTOS",
                               "V_TA_DEPOSITO",
                               "V_TA_FAMILIAS",
                               "V_TA_CAJAS",
                               "AC_CUENTASDIARIO",
                               "AC_CUENTASDIARIO_CCOSTO",
                               "CREATE",
                               "DROP",
                               "DELETE",
                               "INSERT ",
                               "UPDATE ",
                               "ALTER ",
                               "GRANT ",
                               "SET TRANSACTION",
                               "BEGIN TRANSACTION",
                               "BEGIN TRANS",
                               "COMMIT",
                               "COMMIT TRANSACTION",
                               "ROLLBACK",
                               "ROLLBACK TRANS",
                               "IF NOT EXIST",
                               "IF EXIST",
                               "SET NOCOUNT ON",
                               " GO ",
                               "GO",
                               "\r\n",
                               "\r",
                               "\n",
                               " ",
                               "  ",
                               "\t",
                               "ñ",
                               "á",
                               "\xff",
                               "\xc3",
                               "len",
                               "oracle"};

// Between 0 and 40 tokens, each followed by a blank half the time; a count of 0 yields the empty
// string.
std::string tokenSoup(std::mt19937& rng) {
    std::uniform_int_distribution<size_t> count(0, 40);
    std::uniform_int_distribution<size_t> pick(0, std::size(kTokens) - 1);
    std::string s;
    for (size_t i = count(rng); i > 0; --i) {
        s += kTokens[pick(rng)];
        if (rng() % 2) s += ' ';
    }
    return s;
}

// Between 0 and 80 bytes drawn from the full byte range, embedded zeros included, which
// std::string keeps.
std::string randomBytes(std::mt19937& rng) {
    std::uniform_int_distribution<size_t> len(0, 80);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(len(rng), '\0');
    for (char& c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

// Text, or the invalid-argument error.
void expectTextOrInvalidArgument(const char* what, const std::string& input,
                                 const std::function<void(const std::string&)>& run) {
    // A DbException is judged by its number instead of being reported as a failure; any other
    // standard exception fails the test and names the rewriting and the printed input.
    try {
        run(input);
    } catch (const DbException& e) {
        EXPECT_EQ(e.number(), err::kInvalidArgument) << what << ": " << ::testing::PrintToString(input);
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << " raised " << e.what() << " for " << ::testing::PrintToString(input);
    }
}

TEST(DbdllRewritingRobustness, RandomInputsGiveTextOrInvalidArgument) {
    // A fixed seed makes every run draw the same inputs, so a failure can be reproduced.
    std::mt19937 rng(20261231);
    Regional regional;
    // Synonym replacement used as the rewriting callback that prepareStatement is given.
    auto synonyms = [](const std::string& s) { return SS_TSinonimos(s, false, true, "ocnp"); };
    const std::pair<const char*, std::function<void(const std::string&)>> runs[] = {
        {"ORACLE_Dicc", [&](const std::string& s) { ORACLE_Dicc(s, true, regional); }},
        {"TraduceOracle", [&](const std::string& s) { TraduceOracle(s, "Provider=OraOLEDB.Oracle.1"); }},
        {"SS_TSinonimos", [&](const std::string& s) { SS_TSinonimos(s, false, true, "ocnp"); }},
        {"SS_TSinonimos admin", [&](const std::string& s) { SS_TSinonimos(s, true, false, "ocnp"); }},
        {"prepareStatement", [&](const std::string& s) { prepareStatement(s, synonyms); }},
        {"oracle script", [&](const std::string& s) { oracleScriptActions(s, regional); }},
    };
    // 400 rounds of one token soup and one byte string through six rewritings make 4800 calls.
    for (int i = 0; i < 400; ++i) {
        const std::string inputs[] = {tokenSoup(rng), randomBytes(rng)};
        for (const auto& input : inputs)
            for (const auto& [what, run] : runs)
                expectTextOrInvalidArgument(what, input, run);
    }
}

// forEachOracleAction shortens the script it is given; on a normal return no statement keyword may
// remain, and any error must be the invalid-argument one.
TEST(DbdllRewritingRobustness, OracleScriptAlwaysConsumesOrStops) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string script = tokenSoup(rng);
        size_t performed = 0;
        try {
            forEachOracleAction(
                script, [&](const OracleAction&) { ++performed; }, Regional());
            // what is left holds no statement keyword any more
            EXPECT_FALSE(nextOracleStatement(script).has_value()) << ::testing::PrintToString(script);
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kInvalidArgument);
        }
        // A soup holds at most 40 tokens, and this bound fails a run whose performed count grows
        // far beyond that.
        EXPECT_LE(performed, 200u);
    }
}

} // namespace
} // namespace ocnp::data

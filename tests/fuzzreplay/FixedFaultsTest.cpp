// What the faults the fuzzers found now do instead, stated as behaviour (the replay only shows that the
// inputs no longer crash).
#include "data/common/Error.h"
#include "data/dialect/TsqlToSqlite.h"

#include <gtest/gtest.h>

using namespace ocnp::data;

namespace {

// A statement left empty once its table hints are dropped is a syntax error, as on SQL Server; the
// statements before it in the batch still translate.
TEST(FixedFaults, StatementOfTableHintsAloneIsASyntaxError) {
    dialect::TranslationContext ctx;
    for (const char* text : {"WITH (NOLOCK)", "SELECT 1; WITH (NOLOCK)", "with(nolock);"}) {
        SCOPED_TRACE(text);
        try {
            dialect::translate(text, ctx);
            ADD_FAILURE() << "translated";
        } catch (const DbException& e) {
            EXPECT_EQ(e.number(), err::kCommandError);
        }
    }
    EXPECT_EQ(dialect::translate("SELECT A FROM T WITH (NOLOCK)", ctx).statements.size(), 1u);
}

} // namespace

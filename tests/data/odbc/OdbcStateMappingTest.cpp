// Drivers that report standard SQL states: the states become SQL Server's numbers, so that the program
// treats every engine alike.
#include "data/common/Error.h"
#include "data/engines/odbc/OdbcDriver.h"

#include <gtest/gtest.h>

namespace ocnp::data::odbc {
namespace {

TEST(OdbcStateMapping, StandardStatesBecomeSqlServerNumbers) {
    struct Case {
        const char* state;
        const char* text;
        long native;
    } cases[] = {
        {"22003", "ERROR: numeric field overflow", err::kNativeArithmeticOverflow},
        {"22001", "ERROR: value too long for type character varying(4)", err::kNativeTruncation},
        {"23505", "ERROR: duplicate key value violates unique constraint", err::kNativeDuplicateKey},
        {"42P01", "ERROR: relation \"x\" does not exist", err::kNativeInvalidObject},
    };
    auto driver = makePostgresDriver();
    for (const auto& c : cases) {
        std::vector<ErrorRecord> records{ErrorRecord{err::kUnspecified, c.text, "PostgreSQL", c.state, 7}};
        driver->mapNatives(records);
        EXPECT_EQ(records[0].nativeError, c.native) << c.state;
    }
}

} // namespace
} // namespace ocnp::data::odbc

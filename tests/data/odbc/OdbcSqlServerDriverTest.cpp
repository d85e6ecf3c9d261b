// What the SQL Server driver file changes in the server's answers before callers read them.
#include "data/common/Error.h"
#include "data/engines/odbc/OdbcDriver.h"

#include <gtest/gtest.h>

namespace ocnp::data::odbc {
namespace {

ErrorRecord native(long number) {
    ErrorRecord r;
    r.nativeError = number;
    r.description = "native " + std::to_string(number);
    return r;
}

std::vector<long> nativesOf(const std::vector<ErrorRecord>& records) {
    std::vector<long> out;
    for (const auto& r : records)
        out.push_back(r.nativeError);
    return out;
}

// Truncation is 8152 to every caller, whichever server version reported it.
TEST(OdbcSqlServerDriver, TruncationReadsAs8152WhateverTheServerVersion) {
    struct Case {
        std::vector<long> reported, seen;
    };
    const Case cases[] = {
        {{2628, 3621}, {8152, 3621}},
        {{8152, 3621}, {8152, 3621}},
        {{208}, {208}},
        {{2627, 3621}, {2627, 3621}},
    };
    auto driver = makeSqlServerDriver();
    for (const auto& c : cases) {
        std::vector<ErrorRecord> records;
        for (long n : c.reported)
            records.push_back(native(n));
        driver->mapNatives(records);
        EXPECT_EQ(nativesOf(records), c.seen);
    }
}

// An unknown database: the cause (4060) comes first, whatever order the driver listed it in.
TEST(OdbcSqlServerDriver, AnUnknownDatabaseIsTheFirstErrorOfAFailedOpen) {
    auto driver = makeSqlServerDriver();
    std::vector<ErrorRecord> records{native(18456), native(4060)};
    driver->explainOpenFailure(records, "Microsoft OLE DB Provider for SQL Server");
    EXPECT_EQ(nativesOf(records), (std::vector<long>{4060, 18456}));
    std::vector<ErrorRecord> refused{native(18456)};
    driver->explainOpenFailure(refused, "Microsoft OLE DB Provider for SQL Server");
    EXPECT_EQ(nativesOf(refused), std::vector<long>{18456});
}

} // namespace
} // namespace ocnp::data::odbc

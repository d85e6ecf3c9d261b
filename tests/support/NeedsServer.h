#pragma once
// Tests that need a server of their own (the TDS test server, PostgreSQL): where it could not be started
// the test is skipped with the reason, or fails where the server must be there (CI asks for it).
#include <gtest/gtest.h>

// `server` has skipReason() (empty when it runs); `required` says whether its absence is a failure.
#define OCNP_NEEDS_SERVER(server, required)                                                                  \
    do {                                                                                                     \
        if (!(server).skipReason().empty()) {                                                                \
            if (required) GTEST_FAIL() << (server).skipReason();                                             \
            GTEST_SKIP() << (server).skipReason();                                                           \
        }                                                                                                    \
    } while (0)

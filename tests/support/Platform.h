#pragma once
// Tests that cannot hold in the Windows build skip there and say why: behaviour of the other platform,
// or what Wine cannot provide.
#include <gtest/gtest.h>

#ifdef _WIN32
#define OCNP_SKIP_ON_WINDOWS(why) GTEST_SKIP() << (why)
#else
#define OCNP_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

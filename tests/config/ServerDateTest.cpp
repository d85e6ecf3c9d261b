// The server's clock on the embedded demo company: the server's own date to the second while the
// connection is open, this machine's clock as it is without one.
#include "config/ServerDate.h"

#include "base/Clock.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

namespace ocnp::config {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

const DateTime kToday = DateTime::fromCivilOrThrow(2026, 12, 8, 10, 30, 0);

TEST(ServerDate, TheServersDateToTheSecondElseThisMachinesClock) {
    TempDir dir;
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ManualClock manual{kToday.withMillisecond(250)};
    setClock(&manual);
    demo::DemoOptions o;
    o.today = kToday.date();
    ocnp::testing::startOnDemoDatabases(dir.str(), o);
    data::DB_Dll& db = data::DbPrincipal();

    EXPECT_EQ(FechaServidor(db), kToday.withMillisecond(250)) << "no connection: this machine's clock";
    ASSERT_TRUE(ocnp::testing::openEmbeddedCompany("EMPRESA", false).isOpen());
    EXPECT_EQ(FechaServidor(db), kToday) << "the server's date, to the second";

    data::resetDataAccess();
    setClock(nullptr);
}

} // namespace
} // namespace ocnp::config

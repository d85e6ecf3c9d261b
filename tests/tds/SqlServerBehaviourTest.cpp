// What this program relies on in SQL Server, checked through the FreeTDS driver with statements only (no
// database files): on the TDS test server by default, on a site's own server when OCNP_TEST_SQLSERVER
// holds its connection string (the tests create and drop their own table, OCNP_PRUEBA_TDS).
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

class SqlServerBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* site = std::getenv("OCNP_TEST_SQLSERVER"); site && *site) {
            cs_ = site;
        } else {
            ocnp::testing::execSql(dir_.file("PRUEBA.db"), "SELECT 1");
            server_ = std::make_unique<TdsServer>(dir_.str(), std::vector<std::string>{"PRUEBA:PRUEBA"});
            if (!server_->skipReason().empty()) {
                if (TdsServer::required()) GTEST_FAIL() << server_->skipReason();
                GTEST_SKIP() << server_->skipReason();
            }
            cs_ = "PROVIDER=SQLOLEDB;Server=" + server_->serverName() +
                  ";Database=PRUEBA;UId=PRUEBA;Pwd=PRUEBA;";
        }
        conn_ = Connection::create();
        conn_->open(cs_);
        drop();
        conn_->execute(
            "CREATE TABLE OCNP_PRUEBA_TDS (ID INT IDENTITY(1,1) PRIMARY KEY, NOMBRE VARCHAR(10) NOT "
            "NULL UNIQUE, SALDO MONEY, ALTA DATETIME, CANT INT)");
        conn_->execute("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, SALDO, ALTA, CANT) VALUES ('Ana', 10.5, "
                       "'2026-12-02 10:00:00', 7)");
    }

    void TearDown() override {
        if (conn_ && conn_->state() == kStateOpen) drop();
    }

    void drop() {
        try {
            conn_->execute("DROP TABLE OCNP_PRUEBA_TDS");
        } catch (const DbException&) {
        }
    }

    long nativeOf(const std::string& sql) {
        try {
            conn_->execute(sql);
        } catch (const DbException&) {
            return conn_->errors().empty() ? -1 : conn_->errors()[0].nativeError;
        }
        return 0;
    }

    ocnp::testing::TempDir dir_;
    std::unique_ptr<TdsServer> server_;
    std::string cs_;
    ConnectionPtr conn_;
};

TEST_F(SqlServerBehaviour, ErrorsCarrySqlServerNumbers) {
    struct Case {
        const char* sql;
        long native;
    } cases[] = {
        {"SELECT * FROM OCNP_NO_EXISTE", 208},
        {"SELECT NO_EXISTE FROM OCNP_PRUEBA_TDS", 207},
        {"SELEC * FROM OCNP_PRUEBA_TDS", 102},
        {"INSERT INTO OCNP_PRUEBA_TDS (NOMBRE) VALUES ('Ana')", 2627},
        {"SELECT 1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nativeOf(c.sql), c.native) << c.sql;
}

TEST_F(SqlServerBehaviour, IdentityAndTypesComeAsSqlServerSendsThem) {
    long n = 0;
    conn_->execute("INSERT INTO OCNP_PRUEBA_TDS (NOMBRE, SALDO) VALUES ('Bruno', -2.75)", n);
    EXPECT_EQ(n, 1);
    auto id = conn_->execute("SELECT @@IDENTITY");
    EXPECT_EQ(id->field(size_t{0}).type(), adtype::kNumeric) << "numeric(38,0)";
    EXPECT_EQ(id->field(size_t{0}).value().toLong(), 2);
    auto rs = conn_->execute("SELECT ID, NOMBRE, SALDO, ALTA, CANT FROM OCNP_PRUEBA_TDS WHERE ID = 1");
    EXPECT_EQ(rs->field("ID").type(), adtype::kInteger);
    EXPECT_EQ(rs->field("NOMBRE").type(), adtype::kVarChar);
    EXPECT_EQ(rs->field("NOMBRE").definedSize(), 10);
    EXPECT_EQ(rs->field("SALDO").type(), adtype::kCurrency);
    EXPECT_EQ(rs->field("SALDO").value().toCurrency(), Currency::fromRaw(105000));
    EXPECT_EQ(rs->field("ALTA").type(), adtype::kDate);
    EXPECT_EQ(rs->field("ALTA").value().toDate()->toIso(), "2026-12-02 10:00:00");
}

// The connection reads the system's day/month texts day first whatever the login's language: the driver
// logs in as us_english, which reads them month first.
TEST_F(SqlServerBehaviour, DayMonthTextsMeanWhatTheySay) {
    struct Case {
        const char* since;
        const char* count;
    } cases[] = {{"01/12/2026", "1"}, {"03/12/2026", "0"}, {"13/11/2026", "1"}};
    for (const auto& c : cases) {
        try {
            auto rs = conn_->execute(
                std::string("SELECT COUNT(*) AS N FROM OCNP_PRUEBA_TDS WHERE ALTA >= '") + c.since + "'");
            EXPECT_EQ(rs->field("N").value().toString(), c.count) << c.since;
        } catch (const DbException& e) {
            ADD_FAILURE() << c.since << ": " << e.description();
        }
    }
}

} // namespace
} // namespace ocnp::data

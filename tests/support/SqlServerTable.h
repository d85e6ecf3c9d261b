#pragma once
// A test on a table of its own, made with T-SQL through the FreeTDS driver: on the TDS test server, or on a
// site's own server (OCNP_TEST_SQLSERVER), where tests may run side by side on one database, so the
// table's name in a statement becomes NAME_<pid> (this process's own table). The table is made before
// each test and dropped after it.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ocnp::testing {

class SqlServerTable : public ::testing::Test {
protected:
    // `name`: the table as statements write it; `create`: its CREATE TABLE statement.
    SqlServerTable(const char* name, std::string create)
        : name_(name), own_(std::string(name) + "_" + std::to_string(::getpid())),
          create_(std::move(create)) {}

    // Check IsSkipped() after calling it from a test's own SetUp.
    void SetUp() override {
        if (!TdsServer::onSite()) execSql(dir_.file("PRUEBA.db"), "SELECT 1");
        server_ = std::make_unique<TdsServer>(dir_.str(), std::vector<std::string>{"PRUEBA:PRUEBA"});
        OCNP_NEEDS_SERVER(*server_, TdsServer::required());
        conn_ = data::Connection::create();
        conn_->open(server_->connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
        drop();
        exec(create_);
    }
    void TearDown() override {
        if (conn_ && conn_->state() == data::kStateOpen) drop();
    }

    // Runs a statement with the table's name naming this process's own table.
    data::RecordsetPtr exec(std::string sql, long& n) {
        for (size_t at = 0; (at = sql.find(name_, at)) != std::string::npos; at += own_.size())
            sql.replace(at, name_.size(), own_);
        return conn_->execute(sql, n);
    }
    data::RecordsetPtr exec(const std::string& sql) {
        long n = 0;
        return exec(sql, n);
    }
    // The native error the statement ends with (0 when it runs).
    long nativeOf(const std::string& sql) {
        try {
            exec(sql);
        } catch (const data::DbException&) {
            return conn_->errors().empty() ? -1 : conn_->errors()[0].nativeError;
        }
        return 0;
    }

    TempDir dir_;
    std::unique_ptr<TdsServer> server_;
    data::ConnectionPtr conn_;

private:
    void drop() {
        try {
            exec("DROP TABLE " + name_);
        } catch (const data::DbException&) {
        }
    }

    const std::string name_, own_, create_;
};

} // namespace ocnp::testing

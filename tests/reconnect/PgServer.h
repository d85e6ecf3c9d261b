#pragma once
// A throwaway PostgreSQL server for one test program, started by scripts/pg-test-server.sh and stopped
// when the program ends. When PostgreSQL or its ODBC driver is missing, skipReason() says so.
#include "data/client/Connection.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace ocnp::testing {

class PgServer {
public:
    // The one server of this test program, started on first use.
    static PgServer& instance() {
        static PgServer server;
        return server;
    }

    const std::string& skipReason() const { return skip_; }
    // Where the server must run (CI sets OCNP_REQUIRE_PG), not having it is a failure.
    static bool required() {
        const char* v = std::getenv("OCNP_REQUIRE_PG");
        return v && *v && std::string(v) != "0";
    }
    int port() const { return port_; }
    const std::string& database() const { return database_; }
    const std::string& user() const { return user_; }

    // A plain ODBC string for the PostgreSQL driver on the given loopback port.
    std::string connectionString(int port) const {
        return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port) +
               ";Database=" + database_ + ";Uid=" + user_ + ";Pwd=" + password_ + ";";
    }

    // A connection straight to the server (no proxy), for setting up and checking.
    data::ConnectionPtr direct() const {
        auto c = data::Connection::create();
        c->open(connectionString(port_));
        return c;
    }

    ~PgServer() {
        if (dir_.empty()) return;
        std::string cmd = "'" + script() + "' stop '" + dir_ + "' >/dev/null 2>&1";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }

private:
    PgServer() {
        const std::string s = script();
        if (!std::filesystem::exists(s)) {
            skip_ = "no se encuentra " + s;
            return;
        }
        FILE* p = ::popen(("'" + s + "' start 2>&1").c_str(), "r");
        if (!p) {
            skip_ = "no se pudo ejecutar " + s;
            return;
        }
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        int status = ::pclose(p);
        std::istringstream lines(out);
        std::string line;
        std::string password;
        while (std::getline(lines, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "DIR")
                dir_ = value;
            else if (key == "PORT")
                port_ = std::atoi(value.c_str());
            else if (key == "DATABASE")
                database_ = value;
            else if (key == "USER")
                user_ = value;
            else if (key == "PASSWORD")
                password_ = value;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || port_ == 0) {
            skip_ = (WIFEXITED(status) && WEXITSTATUS(status) == 77
                         ? "PostgreSQL is not installed (scripts/setup.sh installs it): "
                         : "the PostgreSQL test server did not start: ") +
                    out;
            return;
        }
        try {
            direct();
        } catch (const std::exception& e) {
            skip_ = std::string("the ODBC driver \"PostgreSQL Unicode\" cannot reach the test server "
                                "(odbc-postgresql missing?): ") +
                    e.what();
        }
    }

    static std::string script() {
        if (const char* src = std::getenv("OCNP_SOURCE_DIR"))
            return (std::filesystem::path(src) / "scripts" / "pg-test-server.sh").string();
        return OCNP_PG_TEST_SERVER;
    }

    std::string skip_;
    std::string dir_;
    int port_ = 0;
    std::string database_, user_, password_;
};

} // namespace ocnp::testing

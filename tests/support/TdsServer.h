#pragma once
// The TDS test server (tests/support/tdsserver) started for a test over a folder of database files,
// reached through the real FreeTDS ODBC driver. When the server or the driver is missing,
// skipReason() says so; where they must be there (CI sets OCNP_REQUIRE_TDS) that is a failure.
//
// A site's own SQL Server takes its place when OCNP_TEST_SQLSERVER holds a connection string in the
// system's form: nothing is started, connectionString() is the site's and serverName() its Server=. A
// test that needs what only the test server has (its control port, database files) skips there with
// OCNP_TDS_TEST_SERVER_ONLY("why").
#include "base/AsciiText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef OCNP_TDS_SERVER
#define OCNP_TDS_SERVER ""
#endif

// Skips the rest of the test on a site's own server (OCNP_TEST_SQLSERVER), saying what it needs.
#define OCNP_TDS_TEST_SERVER_ONLY(why)                                                                       \
    if (ocnp::testing::TdsServer::onSite()) GTEST_SKIP() << "OCNP_TEST_SQLSERVER: " << (why)

namespace ocnp::testing {

class TdsServer {
public:
    static constexpr const char* kUser = "ocnp";
    static constexpr const char* kPassword = "Clave.1234";

    // Starts the server over `dataDir`, accepting its own login and `logins` ("USER:PASSWORD"); check
    // skipReason() before use.
    explicit TdsServer(const std::string& dataDir, const std::vector<std::string>& logins = {},
                       const std::vector<std::string>& options = {}) {
        if (onSite()) {
            site_ = siteConnection();
            return;
        }
        const std::string exe = OCNP_TDS_SERVER;
        if (exe.empty() || !std::filesystem::exists(exe)) {
            skip_ = "no se encuentra el servidor TDS de prueba (ocnp_tds_server): " + exe;
            return;
        }
        if (!driverRegistered()) {
            skip_ = "el controlador ODBC FreeTDS no está registrado en unixODBC (tdsodbc; scripts/setup.sh "
                    "lo instala)";
            return;
        }
        int out[2];
        if (::pipe(out) != 0) {
            skip_ = "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> args = {
                exe,          "--data", dataDir, "--login", std::string(kUser) + ":" + kPassword,
                "--database", "master"};
            for (const auto& l : logins) {
                args.push_back("--login");
                args.push_back(l);
            }
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* f = ::fdopen(out[0], "r");
        char line[128] = {};
        if (!f || !std::fgets(line, sizeof line, f) ||
            std::sscanf(line, "PORT %d CONTROL %d", &port_, &controlPort_) != 2) {
            skip_ = "el servidor TDS de prueba no arrancó";
        }
        char address[64] = {};
        if (std::sscanf(line, "PORT %*d CONTROL %*d ADDRESS %63s", address) == 1) address_ = address;
        if (f) std::fclose(f);
    }

    ~TdsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TdsServer(const TdsServer&) = delete;
    TdsServer& operator=(const TdsServer&) = delete;

    const std::string& skipReason() const { return skip_; }
    int port() const { return port_; }
    // The loopback address of a server started with --browser or --silent-browser (its named instance is
    // "ADDRESS\INSTANCE"); empty otherwise.
    const std::string& address() const { return address_; }

    // A missing server or driver fails the test (CI) instead of skipping it; never on a site's server.
    static bool required() {
        const char* v = std::getenv("OCNP_REQUIRE_TDS");
        return v && *v && std::string(v) != "0" && !onSite();
    }

    // The site's connection string (OCNP_TEST_SQLSERVER), empty when the tests use the test server.
    static std::string siteConnection() {
        const char* v = std::getenv("OCNP_TEST_SQLSERVER");
        return v ? v : "";
    }
    static bool onSite() { return !siteConnection().empty(); }
    bool site() const { return !site_.empty(); }

    // The connection string the system builds for a SQL Server (the provider's own form); on a site, the
    // site's own.
    std::string connectionString(const std::string& database, const std::string& user = kUser,
                                 const std::string& password = kPassword) const {
        if (site()) return site_;
        return "PROVIDER=SQLOLEDB;Server=127.0.0.1," + std::to_string(port_) + ";Database=" + database +
               ";UId=" + user + ";Pwd=" + password + ";";
    }
    // "127.0.0.1,PORT", as @Server takes it on the command line (the site's Server=).
    std::string serverName() const {
        if (site()) return siteValue("Server");
        return "127.0.0.1," + std::to_string(port_);
    }

    // One command on the control port (see ocnp_tds_server's usage); returns its answer line.
    std::string control(const std::string& command) const {
        if (site()) return "error: a site's server has no control port";
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(controlPort_));
        std::string reply;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string line = command + "\n";
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            char c;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
                reply += c;
        }
        ::close(fd);
        return reply;
    }

    static bool driverRegistered() {
        FILE* p = ::popen("odbcinst -q -d 2>/dev/null", "r");
        if (!p) return false;
        std::string all;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            all += buf;
        ::pclose(p);
        return all.find("[FreeTDS]") != std::string::npos;
    }

    // The value of `key` (ignoring case) in the site's connection string ("Server", "Database", ...).
    static std::string siteValue(const std::string& key) {
        std::istringstream parts(siteConnection());
        std::string part;
        while (std::getline(parts, part, ';')) {
            const auto eq = part.find('=');
            if (eq == std::string::npos) continue;
            if (equalNoCase(trimSpaces(part.substr(0, eq)), key)) return part.substr(eq + 1);
        }
        return {};
    }

private:
    std::string site_;
    std::string skip_;
    pid_t pid_ = -1;
    int port_ = 0, controlPort_ = 0;
    std::string address_;
};

} // namespace ocnp::testing

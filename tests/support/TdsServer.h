#pragma once
// The TDS test server (tests/support/tdsserver) started for a test over a folder of database files,
// reached through the real FreeTDS ODBC driver. When the server or the driver is missing,
// skipReason() says so; where they must be there (CI sets OCNP_REQUIRE_TDS) that is a failure.
// A site's own SQL Server takes its place when OCNP_TEST_SQLSERVER holds a connection string.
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

namespace ocnp::testing {

class TdsServer {
public:
    static constexpr const char* kUser = "ocnp";
    static constexpr const char* kPassword = "Clave.1234";

    // Starts the server over `dataDir`, accepting its own login and `logins` ("USER:PASSWORD"); check
    // skipReason() before use.
    explicit TdsServer(const std::string& dataDir, const std::vector<std::string>& logins = {},
                       const std::vector<std::string>& options = {}) {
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

    static bool required() {
        const char* v = std::getenv("OCNP_REQUIRE_TDS");
        return v && *v && std::string(v) != "0";
    }

    // The connection string the system builds for a SQL Server (the provider's own form).
    std::string connectionString(const std::string& database) const {
        return "PROVIDER=SQLOLEDB;Server=127.0.0.1," + std::to_string(port_) + ";Database=" + database +
               ";UId=" + kUser + ";Pwd=" + kPassword + ";";
    }
    // "127.0.0.1,PORT", as @Server takes it on the command line.
    std::string serverName() const { return "127.0.0.1," + std::to_string(port_); }

    // One command on the control port (see ocnp_tds_server's usage); returns its answer line.
    std::string control(const std::string& command) const {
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

private:
    std::string skip_;
    pid_t pid_ = -1;
    int port_ = 0, controlPort_ = 0;
};

} // namespace ocnp::testing

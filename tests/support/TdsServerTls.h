#pragma once
// The TDS test server with a certificate, as a site's SQL Server has one: a self-signed certificate made
// for the test, the server options that start it with encryption offered or required, and the server's own
// record of what the logins negotiated.
//
//   TdsCertificate cert(tmp.str());
//   TdsServer server(dir, {}, cert.serverOptions(TdsCertificate::Require));
//   tlsCount(server, "logins")   // login packets that arrived over TLS
//
// A client verifies the certificate only through a freetds.conf entry (FreeTDS 1.3's ODBC driver has no
// keyword for a CA file): freetdsConf() writes one whose "ca file" is the given certificate; the driver
// reads it when FREETDSCONF names it and the connection string says Servername=<entry>.
#include "support/TdsServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace ocnp::testing {

class TdsCertificate {
public:
    enum Encryption { Offer, Require };

    // Makes `<dir>/<name>.pem` and its key with the test server (`--make-certificate`); ok() says whether
    // it could.
    explicit TdsCertificate(const std::string& dir, const std::string& name = "localhost")
        : certificate_(dir + "/" + name + ".pem"), key_(dir + "/" + name + ".key") {
        const std::string exe = OCNP_TDS_SERVER;
        if (exe.empty()) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(exe.c_str(), exe.c_str(), "--make-certificate", certificate_.c_str(), key_.c_str(),
                    name.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ok_ = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool ok() const { return ok_; }
    const std::string& certificate() const { return certificate_; }

    // The server options: a server with this certificate that offers encryption (the login packet always
    // goes over TLS) or requires it for the whole session.
    std::vector<std::string> serverOptions(Encryption e = Offer) const {
        std::vector<std::string> o{"--certificate", certificate_, "--key", key_};
        if (e == Require) o.push_back("--force-encryption");
        return o;
    }

private:
    std::string certificate_, key_;
    bool ok_ = false;
};

// One of the server's counts (`tls <what>` on its control port: logins, sessions, plain-logins,
// plain-requests, tls-requests); -1 when it does not answer with one.
inline long tlsCount(const TdsServer& server, const std::string& what) {
    const std::string reply = server.control("tls " + what);
    if (reply.rfind("ok ", 0) != 0) return -1;
    return std::strtol(reply.c_str() + 3, nullptr, 10);
}

// Writes a freetds.conf at `path` with one entry, `section`, for the server on this machine's `port`,
// encryption required and the certificate checked against `caFile`.
inline void freetdsConf(const std::string& path, const std::string& section, int port,
                        const std::string& caFile) {
    std::ofstream f(path);
    f << "[" << section << "]\n"
      << "\thost = 127.0.0.1\n\tport = " << port << "\n\ttds version = 7.4\n"
      << "\tencryption = require\n\tca file = " << caFile << "\n";
}

} // namespace ocnp::testing

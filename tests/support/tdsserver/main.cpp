// ocnp_tds_server: a SQL Server stand-in for the tests. Speaks TDS 7.4 on a loopback port chosen at
// run time and runs what it receives on the embedded engine over a folder of database files.
//
//   ocnp_tds_server --data DIR [--login USER:PASSWORD]... [--database NAME] [--truncation-2628] [--case-sensitive]
//                   [--certificate CERT.pem --key KEY.pem [--force-encryption]]
//                   [--browser INSTANCE | --silent-browser INSTANCE]
//   ocnp_tds_server --make-certificate CERT.pem KEY.pem [NAME]
//
// --truncation-2628 reports truncation as SQL Server 2019 and later do (2628), not as 8152.
// --case-sensitive: the databases have a case-sensitive collation (Latin1_General_CS_AS, announced at login):
// a table, view or column named in another case than its own is unknown (208, 207, 4104).
// --certificate/--key: a server with a certificate, which offers encryption in PRELOGIN (the login packet
// always goes over TLS); --force-encryption requires it for the whole session. Without them the server
// has no certificate and encrypts nothing. --make-certificate writes a self-signed certificate for NAME
// (also valid for localhost and 127.0.0.1) and its key, and ends.
// --browser serves the named instance INSTANCE: a SQL Server Browser on UDP 1434 of a loopback address of
// its own answers with the TCP port, which listens on that address; --silent-browser never answers.
//
// Prints "PORT <n> CONTROL <m>" (and " ADDRESS <a>" with a browser) on its first line of output. The control
// port takes one command a line and answers "ok <n>" (or "error ..."):
//   arm before <text>          cut the session that next runs a statement containing <text>, before it runs
//   arm midread <rows> <text>  cut it after <rows> rows of that statement's result were sent
//   arm during <text>          kill it while that statement runs (its work is rolled back)
//   arm deadlock <text>        make it the deadlock victim at that statement (1205, transaction rolled back)
//   arm silent <text>          that session stops answering at that statement, a SET too (nothing of it is sent, what
//                              arrives later is read and never answered, the socket stays open)
//   arm lateerror <rows> <n> <text>  that statement's result fails after <rows> rows were sent: 1205 (the
//                              deadlock victim, its transaction rolled back), 245 or 8114 (a conversion error
//                              on a late row); the batch ends
//   arm commit-lost            the next COMMIT is carried out and the link cut before its answer
//   killall                    cut every live session now
//   silent                     every live session stops answering so (new logins are answered)
//   sessions                   the number of live sessions
//   browser silent|answer      the named instance's browser stops answering (as one stopped) or answers again
//   browser elsewhere          it answers from another loopback address than the one asked (a cluster, a
//                              multi-homed server); "browser answer" puts it back
//   tls logins                 login packets that arrived over TLS (tls sessions: logins encrypted
//                              throughout; tls plain-logins; tls plain-requests / tls-requests: requests
//                              after the login read in the clear / over TLS)
//   requests [sessions|list|databases|reset]  the messages answered (pre-login and login included) since
//                              the last reset: in all, the sessions that sent any, "<spid>:<count>" per
//                              session, or "<database>:<count>" (the database its login named)
#include "TdsSession.h"
#include "base/AsciiText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>

using namespace ocnp::tds;

namespace {

int listenLoopback(int& port, uint32_t address = INADDR_LOOPBACK) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        std::perror("ocnp_tds_server");
        std::exit(2);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The SQL Server Browser (SSRP) of a named instance: UDP port 1434 of a loopback address of its own
// (127.x.y.z, chosen at random so that servers side by side do not meet), which the server's TCP port
// then listens on too. Returns the socket, and the address in `address`.
int bindBrowser(uint32_t& address) {
    std::random_device random;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint32_t candidate =
            (127u << 24) | ((random() % 254 + 1) << 16) | ((random() % 254 + 1) << 8) | (random() % 254 + 1);
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(candidate);
        a.sin_port = htons(1434);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            address = candidate;
            return fd;
        }
        ::close(fd);
    }
    std::perror("ocnp_tds_server: browser");
    std::exit(2);
}

// Answers CLNT_UCAST_INST (0x04 and the instance's name) and CLNT_UCAST_EX (0x03) with SVR_RESP, as the
// SQL Server Browser does; a silent browser reads the requests and never answers. While the state says
// so, the answer leaves from `elsewhere`, a socket on another loopback address.
void serveBrowser(int fd, int elsewhere, const std::string& instance, int tcpPort, const ServerState& state) {
    for (;;) {
        char buf[1024];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0 || state.browserSilent.load()) continue;
        std::string asked;
        if (buf[0] == 0x04) {
            asked.assign(buf + 1, static_cast<size_t>(n - 1));
            if (auto nul = asked.find('\0'); nul != std::string::npos) asked.resize(nul);
            if (!ocnp::equalNoCase(asked, instance)) continue;
        } else if (buf[0] != 0x03) {
            continue;
        }
        const std::string data = "ServerName;OCNPTDS;InstanceName;" + instance +
                                 ";IsClustered;No;Version;15.0.2000.5;tcp;" + std::to_string(tcpPort) + ";;";
        std::string reply(1, '\x05');
        reply += static_cast<char>(data.size() & 0xFF);
        reply += static_cast<char>(data.size() >> 8);
        reply += data;
        ::sendto(state.browserElsewhere.load() ? elsewhere : fd, reply.data(), reply.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
    }
}

std::string command(ServerState& state, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "arm") {
        std::string when;
        KillPoint k;
        in >> when;
        if (when == "commit-lost") {
            state.armCommitLoss();
            return "ok 0";
        }
        if (when == "before")
            k.when = KillPoint::When::BeforeRun;
        else if (when == "during")
            k.when = KillPoint::When::DuringRun;
        else if (when == "deadlock")
            k.when = KillPoint::When::Deadlock;
        else if (when == "silent")
            k.when = KillPoint::When::Silent;
        else if (when == "lateerror") {
            k.when = KillPoint::When::LateError;
            in >> k.rows >> k.number;
            if (k.number != 1205 && k.number != 245 && k.number != 8114) return "error se espera 1205, 245 u 8114";
        }
        else if (when == "midread") {
            k.when = KillPoint::When::MidRead;
            in >> k.rows;
        } else
            return "error punto desconocido";
        std::getline(in >> std::ws, k.match);
        if (k.match.empty()) return "error falta el texto";
        state.arm(k);
        return "ok 0";
    }
    if (verb == "killall") return "ok " + std::to_string(state.killAll());
    if (verb == "silent") return "ok " + std::to_string(state.silenceAll());
    if (verb == "sessions") return "ok " + std::to_string(state.live());
    if (verb == "browser") {
        std::string how;
        in >> how;
        if (how != "silent" && how != "answer" && how != "elsewhere")
            return "error se espera silent, answer o elsewhere";
        state.browserSilent = how == "silent";
        state.browserElsewhere = how == "elsewhere";
        return "ok 0";
    }
    if (verb == "requests") {
        std::string what;
        in >> what;
        return state.requests.command(what);
    }
    if (verb == "tls") {
        std::string what;
        in >> what;
        return state.tls.command(what);
    }
    return "error orden desconocida";
}

void serveControl(int fd, ServerState& state) {
    for (;;) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::thread([c, &state] {
            std::string buf;
            char chunk[256];
            for (;;) {
                ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buf.append(chunk, static_cast<size_t>(n));
                size_t nl;
                while ((nl = buf.find('\n')) != std::string::npos) {
                    std::string reply = command(state, buf.substr(0, nl)) + "\n";
                    buf.erase(0, nl + 1);
                    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            ::close(c);
        }).detach();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ServerState state;
    std::string data, certificate, key, instance;
    if (argc >= 4 && std::string(argv[1]) == "--make-certificate") {
        std::string error;
        if (TlsServer::makeCertificate(argv[2], argv[3], argc >= 5 ? argv[4] : "localhost", error)) return 0;
        std::fprintf(stderr, "ocnp_tds_server: %s\n", error.c_str());
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ocnp_tds_server: falta el valor de %s\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--data")
            data = next();
        else if (a == "--login") {
            std::string v = next();
            auto colon = v.find(':');
            state.logins[v.substr(0, colon)] = colon == std::string::npos ? "" : v.substr(colon + 1);
        } else if (a == "--database")
            state.defaultDatabase = next();
        else if (a == "--truncation-2628")
            state.truncationAs2628 = true;
        else if (a == "--case-sensitive")
            state.caseSensitive = true;
        else if (a == "--nocount")
            state.nocountByDefault = true;
        else if (a == "--compatibility-130")
            state.compatibility130 = true;
        else if (a == "--certificate")
            certificate = next();
        else if (a == "--key")
            key = next();
        else if (a == "--force-encryption")
            state.tls.forced = true;
        else if (a == "--browser" || a == "--silent-browser") {
            instance = next();
            state.browserSilent = a == "--silent-browser";
        } else {
            std::fprintf(stderr,
                         "uso: ocnp_tds_server --data DIR [--login USUARIO:CLAVE]... [--database NOMBRE] "
                         "[--truncation-2628] [--nocount] [--compatibility-130] [--case-sensitive] "
                         "[--certificate CERT.pem --key CLAVE.pem [--force-encryption]] "
                         "[--browser INSTANCIA | --silent-browser INSTANCIA]\n"
                         "     ocnp_tds_server --make-certificate CERT.pem CLAVE.pem [NOMBRE]\n");
            return 2;
        }
    }
    if (data.empty()) {
        std::fprintf(stderr, "ocnp_tds_server: falta --data\n");
        return 2;
    }
    if (!certificate.empty() || !key.empty() || state.tls.forced) {
        std::string error;
        if (certificate.empty() || key.empty())
            error = "--certificate y --key van juntos (y --force-encryption los pide)";
        else
            state.tls.load(certificate, key, error);
        if (!error.empty()) {
            std::fprintf(stderr, "ocnp_tds_server: %s\n", error.c_str());
            return 2;
        }
    }
    ::setenv("OCNP_DATA_DIR", data.c_str(), 1); // the embedded engine's folder of database files
    if (state.logins.empty()) state.logins["sa"] = "ocnp";

    int port = 0, controlPort = 0;
    uint32_t address = INADDR_LOOPBACK;
    const int browser = instance.empty() ? -1 : bindBrowser(address);
    const int listener = listenLoopback(port, address);
    const int control = listenLoopback(controlPort);
    if (browser >= 0) {
        in_addr a{};
        a.s_addr = htonl(address);
        std::printf("PORT %d CONTROL %d ADDRESS %s\n", port, controlPort, ::inet_ntoa(a));
        uint32_t otherAddress = address;
        int elsewhere = -1;
        while (otherAddress == address) {
            if (elsewhere >= 0) ::close(elsewhere);
            elsewhere = bindBrowser(otherAddress);
        }
        std::thread(serveBrowser, browser, elsewhere, instance, port, std::cref(state)).detach();
    } else {
        std::printf("PORT %d CONTROL %d\n", port, controlPort);
    }
    std::fflush(stdout);
    std::thread(serveControl, control, std::ref(state)).detach();

    uint16_t spid = 51;
    for (;;) {
        int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        const uint16_t id = spid++;
        std::thread([c, id, &state] {
            Session s(c, id, state);
            s.run();
        }).detach();
    }
}

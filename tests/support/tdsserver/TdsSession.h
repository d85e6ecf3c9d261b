#pragma once
// One client's session on the test server: login, then one request at a time, run on the embedded
// engine over the server's folder of database files.
#include "TdsRequests.h"
#include "TdsWire.h"
#include "Tls.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ocnp::tds {

// Where a test asked the server to end a session, and at which statement (the first one whose text
// contains `match`, ignoring case).
struct KillPoint {
    enum class When { BeforeRun, MidRead, DuringRun, Deadlock, Silent, LateError } when = When::BeforeRun;
    std::string match;
    long rows = 0;       // MidRead, LateError: rows sent before the link is cut or the error comes
    int32_t number = 0;  // LateError: the error (1205, 245, 8114)
};

class Session;

// What every session shares: the accepted logins, the kill points armed by the control port, the live
// sessions.
class ServerState {
public:
    std::map<std::string, std::string> logins; // user -> password
    std::string defaultDatabase = "master";
    bool truncationAs2628 = false; // SQL Server 2019 and later report truncation as 2628
    bool nocountByDefault = false; // the server's user options set NOCOUNT (512) for every session
    bool compatibility130 = false; // datetime2 values meet datetime columns as level 130 and later compare
    // The database's collation is case-sensitive (Latin1_General_CS_AS): names are compared as written.
    bool caseSensitive = false;
    TlsServer tls;                 // the certificate, whether encryption is required, what logins negotiated
    std::atomic<bool> browserSilent{false}; // the named instance's browser reads requests and never answers
    // The browser answers from another loopback address than the one asked, as a clustered or multi-homed
    // server may.
    std::atomic<bool> browserElsewhere{false};
    RequestCount requests;                  // the messages answered, per session (round trips)

    // The next COMMIT request is carried out, then the session's link is cut before the answer leaves: the
    // client cannot tell whether its transaction was committed.
    void armCommitLoss() { commitLosses_ += 1; }
    bool takeCommitLoss() {
        int n = commitLosses_.load();
        while (n > 0)
            if (commitLosses_.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }
    void arm(KillPoint k);
    // The armed point for this statement text, removed once taken.
    bool take(const std::string& sql, KillPoint& out);
    // Takes the armed silent point a session statement (SET, USE, a transaction's) matches; the other
    // kinds are for statements the engine runs.
    bool takeSilent(const std::string& sql);
    void add(Session* s);
    void remove(Session* s);
    int killAll();
    // Every live session stops answering (its socket stays open); new logins are answered.
    int silenceAll();
    int live();

private:
    std::mutex mu_;
    std::vector<KillPoint> armed_;
    std::vector<Session*> sessions_;
    std::atomic<int> commitLosses_{0};
};

class Session {
public:
    Session(int fd, uint16_t spid, ServerState& server);
    ~Session();
    void run();
    // Cuts the link from another thread (the control port); run() then ends.
    void cut();
    // From now on the session answers nothing and reads what arrives until the client goes (a link that
    // went silent: a VPN dropped without closing the socket).
    void silence();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace ocnp::tds

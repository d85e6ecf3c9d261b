#pragma once
// What a DB_Dll does when its connection is lost: reconnect silently a few times, ask the operator
// whether to wait for the server or close the program, wait in the reconnection window, and the
// recovery the lookups run inside a failed statement.
#include "data/dbdll/ConnectionSettings.h"
#include "data/dbdll/ConnectionSlot.h"

#include <functional>
#include <string>

namespace ocnp {
class Clock;
class Operator;
class Process;
} // namespace ocnp

namespace ocnp::data {

// The seams the reconnection policy asks, waits and ends through; a null one means the one installed at
// the time.
struct ReconnectionSeams {
    Operator* op = nullptr;
    Clock* clock = nullptr;
    Process* process = nullptr;
};

class ReconnectionPolicy {
public:
    using Seams = ReconnectionSeams;
    // The main connection: its error list tells whether a statement lost the connection, and its
    // settings name the server and database in the questions.
    struct MainConnection {
        std::function<const Errors*()> errors; // null when the main connection was never created
        std::function<const ConnectionSettings&()> settings;
    };

    // connection, settings and openFlag are the owner's and outlive the policy.
    ReconnectionPolicy(ConnectionSlot& connection, const ConnectionSettings& settings, bool& openFlag,
                       MainConnection main, Seams seams = {});
    void setSeams(const Seams& seams) { seams_ = seams; }

    // One silent attempt to open the connection again with the last connection string.
    bool ReintentaConectar();
    // Opens the connection when it is not open; a lost connection goes through ControlaPerdidaConexion.
    bool AsegurarConexion();
    // For a connection-loss error: 1 when the caller runs its step again, 2 when the operator chose to
    // close the program, 0 when the error is not a lost connection (or the question is already shown).
    int ControlaPerdidaConexion(long errorNumber, int& counter, const std::string& routine);
    // The reconnection window: up to `attempts` reconnections, half a second apart.
    bool EsperaReconexion(int attempts, const std::string& routine);
    // Whether the main connection's last statement failed because the network went away.
    bool lostConnectionInStatement() const;
    // In-statement recovery; returns true when the caller runs the failed step again.
    enum class RecoveryKind { A, B };
    bool RecoverInStatement(RecoveryKind kind, int& counter);

private:
    const ConnectionPtr& gCnn() { return connection_.get(); }
    Operator& op() const;
    Clock& clk() const;
    [[noreturn]] void end(int code) const;

    ConnectionSlot& connection_;
    const ConnectionSettings& settings_;
    bool& openFlag_;
    MainConnection main_;
    Seams seams_;
    int checkAttempts_ = 0; // AsegurarConexion's silent reconnections since the last success
    bool questionOnScreen_ = false;
};

} // namespace ocnp::data

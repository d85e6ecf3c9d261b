/*
 * Recovers a connection to the server that may have been lost. ReintentaConectar closes the
 * connection and reopens it with short timeouts, and AsegurarConexion opens it when it is not
 * open. ControlaPerdidaConexion handles an error that may mean a lost connection: first silent
 * retries, then a question to the operator, then a waiting window run by EsperaReconexion.
 * RecoverInStatement does the same for a failure inside a statement. All of them update the
 * caller's open flag, and the seams may replace the operator, the clock and the ending of the
 * process.
 */
#include "data/dbdll/ReconnectionPolicy.h"

#include "base/Clock.h"
#include "base/Operator.h"
#include "base/Process.h"
#include "base/Steps.h"
#include "data/dbdll/ErrorLog.h"
#include "outside/Utility.h"

#include <cmath>

namespace ocnp::data {

namespace {
const char* const CRLF = "\r\n";

using outside::containsIgnoreCase;
} // namespace

// Stores references to the slot, the settings and the flag, which must outlive the policy.
ReconnectionPolicy::ReconnectionPolicy(ConnectionSlot& connection, const ConnectionSettings& settings,
                                       bool& openFlag, MainConnection main, Seams seams)
    : connection_(connection), settings_(settings), openFlag_(openFlag), main_(std::move(main)),
      seams_(seams) {}

Operator& ReconnectionPolicy::op() const {
    return seams_.op ? *seams_.op : currentOperator();
}

Clock& ReconnectionPolicy::clk() const {
    return seams_.clock ? *seams_.clock : clock();
}

// With a process seam, the process is ended through it and ProcessEnded is then thrown, so the
// caller does not go on.
void ReconnectionPolicy::end(int code) const {
    if (seams_.process) {
        seams_.process->end(code);
        throw ProcessEnded{code};
    }
    endProcess(code);
}

bool ReconnectionPolicy::ReintentaConectar() {
    // Cleared first, so that any failure below leaves it false.
    openFlag_ = false;
    catchAll(
        [&] {
            // The configured string comes first; the existing connection's own string is the
            // fallback.
            std::string cs = settings_.gConnString;
            if (Connection* cnn = connection_.existing()) {
                skipOnError([&] {
                    // Only a connection that is not closed is closed, and its errors are ignored.
                    if (cnn->state() != kStateClosed) cnn->close();
                });
            }
            if (cs.empty() && connection_.existing()) cs = connection_.existing()->connectionString();
            if (cs.empty()) return;
            // The search ignores case. For example, "Server=x" becomes "Server=x;Connect
            // Timeout=5".
            if (!containsIgnoreCase(cs, "Connect Timeout=")) cs += ";Connect Timeout=5";
            auto& c = gCnn();
            c->connectionTimeout = 5;
            c->commandTimeout = 10;
            c->open(cs, "", "", -1);
            openFlag_ = c->state() == kStateOpen;
        },
        [&] { openFlag_ = false; });
    return openFlag_;
}

bool ReconnectionPolicy::AsegurarConexion() {
    bool open = false;
    Routine("AsegurarConexion", [&](const ErrorInfo& e) {
        // The counter is a member, so silent attempts are counted across calls of this routine.
        int outcome = ControlaPerdidaConexion(e.number, checkAttempts_, "AsegurarConexion");
        // 1 reruns the step, 2 ends the process, and 0 falls through to the ordinary error dialog.
        if (outcome == 1) return StepAnswer::Retry;
        if (outcome == 2) end(kExitClosedByOperator);
        logEngineWords("AsegurarConexion", e);
        if (outside::errorDialog(e, kAbortRetryIgnore | kCritical, "AsegurarConexion") == kRetry)
            return StepAnswer::Retry;
        return StepAnswer::Leave;
    }).run({{"open", [&] {
                 auto& c = gCnn();
                 // An open connection is left as it is; the flag then simply records its state.
                 if (c->state() != kStateOpen) c->open(settings_.gConnString, "", "", -1);
                 openFlag_ = c->state() == kStateOpen;
                 open = openFlag_;
             }}});
    return open;
}

int ReconnectionPolicy::ControlaPerdidaConexion(long errorNumber, int& counter, const std::string& routine) {
    // Errors that cannot mean a lost connection return 0 and leave the counter alone.
    if (!mayBeLostConnection(errorNumber)) return 0;
    // At most two silent attempts: the counter goes 0 to 1, then 1 to 2. At 2, the operator is
    // asked, and success resets the counter.
    if (counter < 2) {
        ++counter;
        if (ReintentaConectar()) {
            counter = 0;
            return 1;
        }
    }
    // While the question is already on screen, a nested call returns 0 rather than asking again.
    if (questionOnScreen_) return 0;
    questionOnScreen_ = true;
    // The answer defaults to No, so a message box that raises leads to return 2.
    int answer = kNo;
    // The question is off the screen again whatever happens while it is asked.
    cleanUpOnError(
        [&] {
            skipOnError([&] {
                answer = op().messageBox("SE PERDIÓ LA CONEXION CON EL SERVIDOR. (" + main_.settings().gServidor +
                                             ") " + CRLF + CRLF + "¿Querés que intentemos reconectar (Sí) " +
                                             CRLF + "o cerrar la aplicación (No)?",
                                         kYesNo | kCritical, "Conexión a la base de datos");
            });
        },
        [&] { questionOnScreen_ = false; });
    questionOnScreen_ = false;
    // Yes, followed by a successful wait, resets the counter. No, or a wait that ends without a
    // connection, returns 2.
    if (answer == kYes && EsperaReconexion(10, routine)) {
        counter = 0;
        return 1;
    }
    return 2;
}

// The waiting loop goes on whatever its window or the event loop raise.
bool ReconnectionPolicy::EsperaReconexion(int attempts, const std::string& routine) {
    std::unique_ptr<ReconnectView> view;
    skipOnError([&] { view = op().createReconnectView(); });
    // When no window can be created, a headless view lets the loop run the same way.
    if (!view) view = std::make_unique<HeadlessReconnectView>();
    auto events = [this] { skipOnError([this] { op().processEvents(); }); };
    bool result = false;
    int n = attempts;
    for (;;) {
        // The buttons are reset at the start of each round.
        view->Cancelar = false;
        view->Reintentar = false;
        skipOnError([&] {
            view->setMessage(std::string("Intentando reconectar con el servidor...") + CRLF + routine);
            view->setProgress(0);
            view->show();
        });
        events();
        for (int i = 1; i <= n; ++i) {
            if (view->Cancelar || view->Reintentar) break;
            skipOnError([&] {
                // For example, with n 10 and i 3, progress is 30. Retry is enabled only on the
                // last attempt.
                view->setProgress(static_cast<int>(std::lround(i * 100.0 / n)));
                view->setRetryEnabled(i == n);
            });
            events();
            if (ReintentaConectar()) {
                result = true;
                break;
            }
            // Half a second between attempts, in slices, so that the window's buttons answer during it.
            for (int waited = 0; waited < 500; waited += 50) {
                clk().sleepMs(50);
                events();
            }
        }
        // Cancel returns whatever was reached so far, so it is false unless a reconnection
        // succeeded.
        if (view->Cancelar) return result;
        // With no connection, whether all attempts failed or Retry was pressed, a new round of 10
        // attempts starts.
        if (!openFlag_) {
            n = 10;
            skipOnError([&] { view->setProgress(0); });
            continue;
        }
        return result;
    }
}

bool ReconnectionPolicy::lostConnectionInStatement() const {
    const Errors* errs = main_.errors();
    // With no error collection, this reports no lost connection.
    return errs && reportsLostConnection(*errs);
}

bool ReconnectionPolicy::RecoverInStatement(RecoveryKind kind, int& counter) {
    // Each quick success is counted. For example, counter 2 becomes 3 and returns false, so a
    // statement recovers this way at most twice.
    if (ReintentaConectar()) {
        ++counter;
        return counter < 3;
    }
    const ConnectionSettings& main = main_.settings();
    const std::string question =
        std::string(CRLF) + CRLF + CRLF + "Se perdio la conexion con la base de datos " + main.gDBName +
        CRLF + " Servidor " + main.gServidor + CRLF + CRLF + "Elija SI para reintentar conectarse" + CRLF +
        "Elija NO para cerrar la aplicacion" + CRLF + CRLF + CRLF;
    // Kind A retries silently until the counter reaches 3. Other kinds ask after every failed
    // attempt. Yes tries again; No ends the process.
    for (;;) {
        if (ReintentaConectar()) {
            // Kind A returns true on reconnection without counting.
            if (kind == RecoveryKind::A) return true;
            ++counter;
            return counter < 3;
        }
        if (kind == RecoveryKind::A) {
            ++counter;
            if (counter < 3) continue;
        }
        if (op().messageBox(question, kYesNo | kCritical, "AVISO AL OPERADOR") == kYes) continue;
        end(kExitClosedByOperator);
    }
}

} // namespace ocnp::data

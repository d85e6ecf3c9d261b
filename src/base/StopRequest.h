#pragma once
// A request from outside the program to stop: SIGTERM, SIGINT or SIGHUP (a scheduler stopping the job,
// Ctrl+C in a terminal) or Ctrl+C / Ctrl+Break on a Windows console. Once installed, the first such
// request no longer ends the process at once: it is noted here, the export hears it where it hears the
// display's Cancelar (and a statement waiting on the embedded engine is abandoned), and the program ends
// as after Cancelar, with an exit code of its own (kExitStopped). A second request ends the process the system's way.
#include <string>

namespace ocnp {

// Exit code after a stop request (batch mode), beside the others of base/Process.h.
constexpr int kExitStopped = 4;

// Installs the handlers (batch mode).
void installStopRequests();
// Whether a stop was requested; cheap enough for every row.
bool stopRequested();
// What asked, for the operator: "la señal SIGTERM", "Ctrl+C", ...; empty when nothing did.
std::string stopRequestText();
// Records a stop request as a handler does (tests, and the handlers themselves). `what` is a signal
// number on POSIX, a console event on Windows.
void requestStop(int what) noexcept;
// Forgets a request (tests).
void clearStopRequest() noexcept;

} // namespace ocnp

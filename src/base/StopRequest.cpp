#include "base/StopRequest.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ocnp {

namespace {
// 0: no request; otherwise what asked, plus one (a signal number or console event may be 0).
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (requested.load() != 0) return FALSE; // the second one: the system ends the process
    requestStop(static_cast<int>(event));
    return TRUE;
}
#else
extern "C" void onSignal(int signal) {
    requestStop(signal);
}
#endif
} // namespace

void requestStop(int what) noexcept {
    int none = 0;
    requested.compare_exchange_strong(none, what + 1);
}

void clearStopRequest() noexcept {
    requested.store(0);
}

bool stopRequested() {
    return requested.load(std::memory_order_relaxed) != 0;
}

std::string stopRequestText() {
    const int what = requested.load() - 1;
    if (what < 0) return {};
#ifdef _WIN32
    return what == CTRL_BREAK_EVENT ? "Ctrl+Inter" : "Ctrl+C";
#else
    switch (what) {
    case SIGTERM: return "la señal SIGTERM";
    case SIGINT: return "la señal SIGINT (Ctrl+C)";
    case SIGHUP: return "la señal SIGHUP";
    default: return "la señal " + std::to_string(what);
    }
#endif
}

void installStopRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler is used once: a second signal ends the process the system's way. Calls interrupted by
    // the signal go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
#endif
}

} // namespace ocnp

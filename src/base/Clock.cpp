/*
 * The system clock reads local time and the steady clock, and the manual clock keeps its own time
 * for tests. clock() returns whatever setClock() installed, and otherwise one static SystemClock.
 */
#include "base/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace ocnp {

DateTime SystemClock::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // A leap second reads as second 60, which no date holds.
    return DateTime::fromCivilOrThrow(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                      tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

double SystemClock::secondsSinceMidnight() {
    auto tp = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The whole seconds come from the local calendar time and the fraction from the microseconds
    // of the same reading, so both belong to one instant.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count() % 1000000;
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + us / 1e6;
}

int64_t SystemClock::monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Milliseconds below a second build up in pendingMs_ until they make whole seconds. Advancing 1500
// and then 700 moves now_ by 1 s each time, with fraction_ 0.5 and then 0.2.
void ManualClock::advanceMs(int64_t ms) {
    mono_ += ms;
    pendingMs_ += ms;
    now_ = now_.addSeconds(pendingMs_ / 1000);
    fraction_ = static_cast<double>(pendingMs_ % 1000) / 1000.0;
    pendingMs_ %= 1000;
}

namespace {
SystemClock& systemClock() {
    static SystemClock c;
    return c;
}
Clock* g_clock = nullptr;
} // namespace

Clock& clock() { return g_clock ? *g_clock : systemClock(); }
void setClock(Clock* c) { g_clock = c; }

} // namespace ocnp

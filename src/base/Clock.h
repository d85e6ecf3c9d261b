#pragma once
#include "base/DateTime.h"

#include <cstdint>

namespace ocnp {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;
    // Seconds since midnight, with fractions (local time).
    virtual double secondsSinceMidnight() = 0;
    // A monotonic count of milliseconds, for waits and throttling.
    virtual int64_t monotonicMs() = 0;
    virtual void sleepMs(int ms) = 0;
};

class SystemClock : public Clock {
public:
    DateTime now() override;
    double secondsSinceMidnight() override;
    int64_t monotonicMs() override;
    void sleepMs(int ms) override;
};

// A clock that moves only when told (tests); sleeping advances it.
class ManualClock : public Clock {
public:
    explicit ManualClock(DateTime start) : now_(start) {}
    DateTime now() override { return now_; }
    double secondsSinceMidnight() override { return now_.secondsOfDay() + fraction_; }
    int64_t monotonicMs() override { return mono_; }
    void sleepMs(int ms) override { advanceMs(ms); }
    void advanceMs(int64_t ms);
    void set(DateTime t) { now_ = t; }

private:
    DateTime now_;
    double fraction_ = 0;
    int64_t mono_ = 0;
    int64_t pendingMs_ = 0;
};

Clock& clock();
// Installs a clock (not owned); nullptr restores the system clock.
void setClock(Clock* c);

} // namespace ocnp

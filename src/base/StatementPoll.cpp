#include "base/StatementPoll.h"

#include "base/StopRequest.h"

#include <atomic>
#include <thread>
#include <utility>

namespace ocnp {

namespace {
// The poll and the thread that installed it. Only that thread reads or writes the poll; any thread may
// ask whose it is.
struct Installed {
    StatementPoll poll;
    std::atomic<std::thread::id> owner{};
};
Installed& installed() {
    // Never destroyed: displays that end with the process may still remove theirs.
    static auto* i = new Installed;
    return *i;
}
bool installedHere() {
    return installed().owner.load() == std::this_thread::get_id();
}
thread_local bool polling = false; // a poll never runs inside itself (each thread polls its own statement)
thread_local StatementWait waiting = StatementWait::Computing;
} // namespace

StatementPoll setStatementPoll(StatementPoll poll) {
    Installed& i = installed();
    i.owner = poll ? std::this_thread::get_id() : std::thread::id();
    return std::exchange(i.poll, std::move(poll));
}

bool statementPollInstalled() {
    return installedHere();
}

StatementWait currentStatementWait() {
    return waiting;
}

bool pollStatement(StatementWait what) {
    // A stop asked from outside abandons the statement as the display's Cancelar does.
    if (stopRequested()) return true;
    if (polling || !installedHere()) return false;
    polling = true;
    waiting = what;
    struct Reset {
        ~Reset() {
            polling = false;
            waiting = StatementWait::Computing;
        }
    } reset;
    // A copy: the poll may be replaced or removed by what it runs.
    const StatementPoll poll = installed().poll;
    return poll();
}

} // namespace ocnp

#include "base/StatementPoll.h"

#include "base/StopRequest.h"

#include <utility>

namespace ocnp {

namespace {
StatementPoll& installed() {
    // Never destroyed: displays that end with the process may still remove theirs.
    static auto* poll = new StatementPoll;
    return *poll;
}
thread_local bool polling = false; // a poll never runs inside itself (each thread polls its own statement)
thread_local StatementWait waiting = StatementWait::Computing;
thread_local bool unpolled = false; // a NoStatementPollHere covers this thread
} // namespace

NoStatementPollHere::NoStatementPollHere() : previous_(std::exchange(unpolled, true)) {}
NoStatementPollHere::~NoStatementPollHere() { unpolled = previous_; }

StatementPoll setStatementPoll(StatementPoll poll) {
    return std::exchange(installed(), std::move(poll));
}

bool statementPollInstalled() {
    return !unpolled && static_cast<bool>(installed());
}

StatementWait currentStatementWait() {
    return waiting;
}

bool pollStatement(StatementWait what) {
    // A stop asked from outside abandons the statement as the display's Cancelar does.
    if (stopRequested()) return true;
    if (polling || unpolled || !installed()) return false;
    polling = true;
    waiting = what;
    struct Reset {
        ~Reset() {
            polling = false;
            waiting = StatementWait::Computing;
        }
    } reset;
    // A copy: the poll may be replaced or removed by what it runs.
    const StatementPoll poll = installed();
    return poll();
}

} // namespace ocnp

#pragma once
// What a database engine does while a statement takes long (a long computation, a wait for another
// program's lock): it calls pollStatement() every few moments. Whoever shows the work in progress (the
// progress display) installs the poll: it keeps the windows painting and answers true once the operator
// cancelled, and the engine then abandons the statement.
#include <functional>

namespace ocnp {

using StatementPoll = std::function<bool()>;

// What a statement that takes long is held up by, as far as its engine can tell: the words the
// progress display gives the operator come from it.
enum class StatementWait {
    Computing, // the engine is working on it
    Lock,      // another program holds a lock the statement needs
    Server,    // the server has not answered yet (a lock there looks the same from here)
};

// Installs the poll (an empty one removes it); returns the one it replaces. The poll drives the windows,
// which belong to the thread that installs it: statements run on any other thread (a login made ahead on a
// helper thread) are never polled.
StatementPoll setStatementPoll(StatementPoll poll);
// true once a stop was requested from outside (base/StopRequest.h); false when no poll is installed for
// this thread or the work goes on. `what`: what the statement is waiting for.
bool pollStatement(StatementWait what = StatementWait::Computing);
// What the statement being polled waits for (read by the poll).
StatementWait currentStatementWait();
// Whether a poll is installed for this thread (engines that must do more to be polled do it only then).
bool statementPollInstalled();

} // namespace ocnp

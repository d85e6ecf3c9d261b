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

// Installs the poll (an empty one removes it); returns the one it replaces.
StatementPoll setStatementPoll(StatementPoll poll);
// true once a stop was requested from outside (base/StopRequest.h); false when no poll is installed or
// the work goes on. `what`: what the statement is waiting for.
bool pollStatement(StatementWait what = StatementWait::Computing);
// What the statement being polled waits for (read by the poll).
StatementWait currentStatementWait();
// Whether a poll is installed (engines that must do more to be polled do it only then). Never on a thread
// that a NoStatementPollHere covers.
bool statementPollInstalled();

// While it lives, statements run on this thread are not polled: the poll drives the windows, which belong
// to the user-interface thread, and a helper thread (a login made ahead) must leave them alone.
class NoStatementPollHere {
public:
    NoStatementPollHere();
    ~NoStatementPollHere();
    NoStatementPollHere(const NoStatementPollHere&) = delete;
    NoStatementPollHere& operator=(const NoStatementPollHere&) = delete;

private:
    bool previous_;
};

} // namespace ocnp

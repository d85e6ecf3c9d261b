#pragma once
// `ocnp --check`: checks, in order, what the program needs at a site and says for each whether it holds
// and how long it took: the settings file, the application folder, the driver, the server and its login,
// the session's date order, each branch database, each export folder. Support asks a site to run it first.
#include <functional>
#include <string>

namespace ocnp::exportjob {

struct CheckResult {
    std::string name;   // what was checked
    bool holds = false;
    std::string detail; // what was found, or why it does not hold and what to do
    double seconds = 0;
};

// One line for the result: "[ OK ]" or "[FALLA]", the name, the detail and the time in milliseconds.
std::string checkLine(const CheckResult& r);

// The session the checks open, as start-up reads it from the program's command line (@Server, @DbName).
struct CheckSession {
    std::string server;   // as the command line names it
    std::string address;  // the server's address, as start-up connects to it
    std::string database; // the company database (also its login)
};

// Runs every check for `session`, calling `report` as each ends. True when all hold. Nothing is asked of
// the operator.
bool runSiteCheck(const CheckSession& session, const std::function<void(const CheckResult&)>& report);

} // namespace ocnp::exportjob

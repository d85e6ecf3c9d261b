#pragma once
// `ocnp --check`: checks, in order, what the program needs at a site and says for each whether it holds
// and how long it took: the settings file, the application folder, the driver, the server and its login,
// the session's date order, each branch database, each export folder. Support asks a site to run it first.
#include <functional>
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::exportjob {

struct CheckResult {
    std::string name;   // what was checked
    bool holds = false;
    std::string detail; // what was found, or why it does not hold and what to do
    double seconds = 0;
};

// One line for the result: "[ OK ]" or "[FALLA]", the name, the detail and the time in milliseconds.
std::string checkLine(const CheckResult& r);

// Runs every check for the session of `commandLine` (the program's own command line: @Server, @DbName,
// ...), opened on the main connection `db` as start-up would, calling `report` as each ends. True when
// all hold. Nothing is asked of the operator.
bool runSiteCheck(data::DB_Dll& db, const std::string& commandLine,
                  const std::function<void(const CheckResult&)>& report);

} // namespace ocnp::exportjob

#pragma once
// The operator's check against the suite's user table, with the access dialog's three attempts.
#include "startup/AccessLog.h"

#include <optional>
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::startup {

// True when the user may work in the database of the main connection `db`; sets UsuarioIngresado and
// db's administrator flag on the way.
bool UsuarioValido(data::DB_Dll& db, const std::string& usuario, const std::string& password);

enum class LoginOutcome {
    Valid,     // go on with the start-up
    Reconnect, // the operator named another server or database: back to the connection point
};

// The login step of the start-up; ends the process when the dialog is cancelled or after three
// failed attempts. `t` receives the timer reading taken before the check (for the timing log).
// `taskAhead` (when given) receives the operator's task on the menu where the check that passed read
// it too (a trusted start's first check), nullopt otherwise.
LoginOutcome loginStep(data::DB_Dll& db, double& t, std::optional<TaskReadAhead>* taskAhead = nullptr);

// The query with which loginStep will begin, as it stands now (the trusted start's read of the operator's
// rows and task), for the step before it to send along with its own read (DB_Dll::readWithNext); empty
// when the login reads nothing first.
std::string loginFirstRead(const data::DB_Dll& db);

} // namespace ocnp::startup

#pragma once
// The operator's check against the suite's user table, with the access dialog's three attempts.
#include <string>

namespace ocnp::startup {

// True when the user may work in the database; sets UsuarioIngresado and the main connection's
// administrator flag on the way.
bool UsuarioValido(const std::string& usuario, const std::string& password);

enum class LoginOutcome {
    Valid,     // go on with the start-up
    Reconnect, // the operator named another server or database: back to the connection point
};

// The login step of the start-up; ends the process when the dialog is cancelled or after three
// failed attempts. `t` receives the timer reading taken before the check (for the timing log).
LoginOutcome loginStep(double& t);

} // namespace ocnp::startup

#pragma once
// The start-up sequence: parameters, connections, settings, login and the access-log entry; and the
// exit routine.
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::startup {

// Runs the sequence on the given command line (the program's arguments joined by blanks), opening the
// main connection `db`. Returns with a connected, logged-in session, or ends the process (exit code 1)
// through the process seam.
void VerificaConexion(data::DB_Dll& db, const std::string& commandLine);
// Opens the statistics connection on the server of the main connection `main` and settles the command
// time-out.
void VerificaConexionQD(data::DB_Dll& main);
// Closes the access-log row and releases the main connection `db`.
void FinalizaAplicacion(data::DB_Dll& db);

// A number as a 16-bit integer: rounded to the nearest, half-way values to the even neighbour; beyond
// -32768..32767 the conversion fails with error 6 ("Desbordamiento").
int toInteger16(double value);

// The help file start-up names (the application folder + "htmlhelp/divuvodured.chm").
const std::string& helpFile();

} // namespace ocnp::startup

#pragma once
// The start-up sequence: parameters, connections, settings, login and the access-log entry; and the
// exit routine.
#include <string>

namespace ocnp::startup {

// Runs the sequence on the given command line (the program's arguments joined by blanks). Returns with
// a connected, logged-in session, or ends the process (exit code 1) through the process seam.
void VerificaConexion(const std::string& commandLine);
// Opens the statistics connection and settles the command time-out.
void VerificaConexionQD();
// Closes the access-log row and releases the process-wide objects.
void FinalizaAplicacion();

// A number as a 16-bit integer: rounded to the nearest, half-way values to the even neighbour; beyond
// -32768..32767 the conversion fails with error 6 ("Desbordamiento").
int toInteger16(double value);

// The help file start-up names (the application folder + "htmlhelp/divuvodured.chm").
const std::string& helpFile();

} // namespace ocnp::startup

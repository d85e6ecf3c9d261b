#pragma once
// The session as the suite's menu (or a desktop shortcut) passes it on the command line:
// items "@Key=value;" read by plain, case-insensitive text search.
#include <optional>
#include <string>

namespace ocnp::startup {

// One item's value as the parser reads it.
struct KeyValue {
    bool present = false; // the key occurs in the line
    bool closed = false;  // a ";" follows it
    std::string value;    // "=" removed, spaces trimmed; empty when not closed (but see ParametroAdicional)
};

// Everything VerificaConexion takes from the command line. The caller writes the session globals.
struct CommandLineValues {
    std::string server; // "#" of an Oracle source already dropped
    std::string database;
    std::string user;
    std::string ParametroAdicional;
    std::string password; // the password item's value as given (never "* *")
    bool usuarioLogeadoPresent = false;
    std::string UsuarioIngresado;
    // Set only when "@Password" is present: "* *" when it repeats the database name, else the password.
    std::optional<std::string> PasswordIngresada;
    bool oracle = false;
    std::string connectionString; // the Oracle connection string; empty otherwise
    // A key present without its closing ";": start-up treats it as an invalid-argument error
    // (the progress display closes and start-up goes on).
    bool invalidArgument = false;
};

// The value of one key (see KeyValue). "@ParametroAdicional" without ";" takes the 19 characters after it.
KeyValue extractKey(const std::string& commandLine, const std::string& key);

// Parses the whole line: the keys, the logged user and password rules, the Oracle marker.
CommandLineValues parseCommandLine(const std::string& commandLine);

// The server address without a leading host part ("PC01/") and without a port (":1433").
std::string ObtieneIP(const std::string& server);

// The timing-log details that start-up writes for these values. The password is deliberately not part
// of any of them: the timing log is a plain file beside the executable.
std::string parametrosDetail(const std::string& server, const std::string& database, const std::string& user,
                             const std::string& usuarioIngresado);
std::string obtieneIpDetail(const std::string& server);

} // namespace ocnp::startup

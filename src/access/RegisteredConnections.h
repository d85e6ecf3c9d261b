#pragma once
// The registered connections: BASES.TXT in the application folder, one connection a line, five fields
// separated by commas (key, database, user, enciphered password, server). Windows-1252, CR LF; a lone CR
// (or LF) also ends a line. Blanks before a field carry no meaning, so both the packed form
// ("A,B,C,D,E") and the form padded to 14-column print zones read the same.
#include <optional>
#include <string>
#include <vector>

namespace ocnp::access {

// BASES.TXT, where pathOf(ProgramFile::RegisteredConnections) puts it.
std::string basesFilePath();

// True when the file can be opened for reading (double quotes in the path are ignored). Never throws.
bool ExisteArchivo(const std::string& path);

// The key a connection is known by: upper-cased trimmed database, " / ", upper-cased trimmed server
// without the port (the text from its first colon on). "empresa", "srv01\sqlexpress:1450" give
// "EMPRESA / SRV01\SQLEXPRESS".
std::string connectionKey(const std::string& server, const std::string& database);

struct BaseRecord {
    std::string Nombre; // the key
    std::string Dbname;
    std::string Usuario;
    std::string Password; // enciphered
    std::string Servidor; // as typed, with any port
};

// One line as a record. Lines that do not hold exactly five fields are not records (nullopt).
std::optional<BaseRecord> parseRecordLine(const std::string& line);

// Every record of the file in order; malformed and empty lines are skipped. Throws TextFileError when
// the file cannot be read.
std::vector<BaseRecord> readRecords(const std::string& path);

// The keys the dialog lists: those whose trimmed key is not blank, in file order, duplicates kept.
std::vector<std::string> listedKeys(const std::vector<BaseRecord>& records);

// The first record whose trimmed key equals the trimmed name (case counts).
std::optional<BaseRecord> findRecord(const std::vector<BaseRecord>& records, const std::string& Nombre);

// Why a connection typed as this server and database cannot be held in the file (a comma or a line
// break would split its line), in Spanish and saying what to do instead; empty when it can be held.
std::string whyNotRegistrable(const std::string& server, const std::string& database);

// Appends one record (fields trimmed, the password enciphered first), creating the file when missing.
// When the file does not end with a line break, a CR comes first so that the record starts its own line.
// Throws TextFileError when the file cannot be read or written.
void AgregarBase(const std::string& path, const std::string& Nombre, const std::string& Dbname,
                 const std::string& Usuario, const std::string& Password, const std::string& Servidor);

} // namespace ocnp::access

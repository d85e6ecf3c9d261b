/*
 * Reads and appends the records of the connection file. readRecords passes each non-blank line to
 * parseRecordLine and keeps only the lines that split into exactly five comma-separated fields;
 * listedKeys and findRecord then work on that vector. AgregarBase writes one line in the same
 * layout and refuses any field holding a comma or line break. whyNotRegistrable applies that same
 * test to a server and database before anything is written. connectionKey builds a key text from a
 * server and database.
 */
#include "access/RegisteredConnections.h"

#include "base/AppPaths.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "outside/Utility.h"

#include <cstdio>
#include <filesystem>

namespace ocnp::access {

using outside::trim;

std::string basesFilePath() {
    return pathOf(ProgramFile::RegisteredConnections);
}

// Quotes are stripped from the path first. Existence is tested by actually opening the file for
// reading, so a file that exists but cannot be opened counts as missing.
bool ExisteArchivo(const std::string& path) {
    bool exists = false;
    skipOnError([&] {
        const std::string clean = outside::removeAll(path, "\"");
        if (clean.empty()) return;
        // A folder opens for reading on this platform, but it is no file.
        std::error_code ec;
        if (std::filesystem::is_directory(filePath(clean), ec)) return;
        std::FILE* f = openFile(clean, "rb");
        if (!f) return;
        std::fclose(f);
        exists = true;
    });
    return exists;
}

std::string connectionKey(const std::string& server, const std::string& database) {
    std::string serverPart = outside::upper(trim(server));
    // Upper-casing comes before the cut, and everything from the first colon goes: "srv01:1450"
    // becomes "SRV01".
    if (auto colon = serverPart.find(':'); colon != std::string::npos) serverPart.erase(colon);
    return outside::upper(trim(database)) + " / " + serverPart;
}

std::string whyNotRegistrable(const std::string& server, const std::string& database) {
    // Comma, CR and LF are the characters that would end a field or a line in the file.
    const auto splits = [](const std::string& text) { return text.find_first_of(",\r\n") != std::string::npos; };
    // The suite's other programs read the file too, field by field at every comma: a sixth field would
    // shift every record after it for them, so the server is not held there with its port.
    if (splits(server))
        return "El servidor \"" + trim(server) +
               "\" no se puede registrar: en BASES.TXT la coma separa los datos de cada conexión. "
               "Conectar lo usa igual, con su puerto. Para registrarlo, defina en este equipo un alias "
               "del servidor con ese puerto (Administrador de configuración de SQL Server) y registre el "
               "alias; o cree un Acceso Directo, que guarda el servidor con su puerto.";
    if (splits(database))
        return "La base de datos \"" + trim(database) +
               "\" no se puede registrar: en BASES.TXT la coma separa los datos de cada conexión. "
               "Conectar la usa igual.";
    return {};
}

// One field is pushed per comma, plus one. "a,b,c,d,e" gives five fields; "a,b,c,d,e," gives six
// and is rejected; an empty line gives one field.
std::optional<BaseRecord> parseRecordLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        fields.push_back(
            trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 5) return std::nullopt;
    return BaseRecord{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

std::vector<BaseRecord> readRecords(const std::string& path) {
    std::vector<BaseRecord> records;
    // The file name is unquoted as in ExisteArchivo; a read failure throws rather than giving an
    // empty list.
    for (const std::string& line : readTextLinesOrThrow(outside::removeAll(path, "\""))) {
        // Blank lines are skipped here; any other line that does not parse is dropped silently by
        // the next line.
        if (trim(line).empty()) continue;
        if (auto r = parseRecordLine(line)) records.push_back(std::move(*r));
    }
    return records;
}

std::vector<std::string> listedKeys(const std::vector<BaseRecord>& records) {
    std::vector<std::string> keys;
    for (const BaseRecord& r : records)
        if (!trim(r.Nombre).empty()) keys.push_back(r.Nombre);
    return keys;
}

std::optional<BaseRecord> findRecord(const std::vector<BaseRecord>& records, const std::string& Nombre) {
    const std::string wanted = trim(Nombre);
    for (const BaseRecord& r : records)
        if (trim(r.Nombre) == wanted) return r;
    return std::nullopt;
}

void AgregarBase(const std::string& path, const std::string& Nombre, const std::string& Dbname,
                 const std::string& Usuario, const std::string& Password, const std::string& Servidor) {
    std::string lastLine;
    // Only the text after the last CR LF is kept. For "A,B,C,D,E\r\n" that text is empty; for a
    // file without a final CR LF it is the unterminated last line.
    if (ExisteArchivo(path)) {
        std::string error;
        auto text = readTextFile(path, &error);
        if (!text) throw TextFileError(error);
        auto end = text->rfind("\r\n");
        lastLine = end == std::string::npos ? *text : text->substr(end + 2);
    }
    // Enciphering happens before the comma check, so it is the enciphered text that must be free
    // of commas and line breaks.
    const std::string enciphered = outside::encipher(Password);
    // A comma or a line break inside a field would make a line that no reader can take back.
    for (const std::string* field : {&Nombre, &Dbname, &Usuario, &enciphered, &Servidor})
        if (field->find_first_of(",\r\n") != std::string::npos)
            throw TextFileError("La conexión no se puede registrar: \"" + trim(*field) +
                                "\" contiene una coma o un salto de línea");
    std::string line = trim(Nombre) + "," + trim(Dbname) + "," + trim(Usuario) + "," + trim(enciphered) +
                       "," + trim(Servidor);
    // A lone CR ends the unterminated last line, so the new record does not join onto it.
    if (!trim(lastLine).empty()) line = "\r" + line;
    TextWriter w(path, TextWriter::Mode::Append);
    if (!w.writeLine(line)) throw TextFileError(w.error());
    // A failure on close is reported too, since buffered text may only be written then.
    if (!w.close()) throw TextFileError(w.error());
}

} // namespace ocnp::access

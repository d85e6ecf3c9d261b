#include "data/common/EngineText.h"

#include "base/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace ocnp::data {

namespace {

bool oneOf(long native, std::initializer_list<long> numbers) {
    return std::find(numbers.begin(), numbers.end(), native) != numbers.end();
}

bool stateStarts(const ErrorRecord& r, const char* prefix) {
    return r.sqlState.rfind(prefix, 0) == 0;
}

// The engine's own words, or what the program read from it when it keeps none.
const std::string& ownWords(const ErrorRecord& r) {
    return r.engineText.empty() ? r.description : r.engineText;
}

// The object an engine's words name: the first text in quotes (a server's "Invalid object name 'T'.",
// "Cannot open database \"D\""), else what follows the last ": " (SQLite's "no such table: T"); "" when
// neither.
std::string namedObject(const ErrorRecord& r) {
    const std::string& words = ownWords(r);
    const size_t open = words.find_first_of("'\"");
    if (open != std::string::npos) {
        const size_t close = words.find(words[open], open + 1);
        if (close != std::string::npos) return words.substr(open + 1, close - open - 1);
        return "";
    }
    const size_t colon = words.rfind(": ");
    if (colon == std::string::npos) return "";
    std::string name = words.substr(colon + 2);
    const size_t end = name.find_first_of(" \t\r\n");
    if (end != std::string::npos) name.resize(end);
    return name;
}

// " «name»" when the engine named the object, "" otherwise.
std::string naming(const ErrorRecord& r) {
    const std::string name = namedObject(r);
    return name.empty() ? "" : " «" + name + "»";
}

std::string constraintText(const ErrorRecord& r) {
    const std::string& words = ownWords(r);
    if (containsNoCase(words, "foreign key") || containsNoCase(words, "reference constraint"))
        return "El dato no concuerda con otra tabla relacionada (clave foránea): falta el registro al que se "
               "refiere o hay registros que dependen de él.";
    if (containsNoCase(words, "check constraint"))
        return "Un valor no cumple una regla de la tabla (restricción CHECK).";
    return "La operación no cumple una restricción de la base de datos.";
}

// A message the database's own code raised for the operator (a server's RAISERROR, numbered 50000 and
// up; PostgreSQL's RAISE EXCEPTION): the site's words, shown as they are.
bool writtenForTheOperator(const ErrorRecord& r) {
    return r.nativeError >= 50000 || r.sqlState == "P0001";
}

std::string fallbackText(const ErrorRecord& r) {
    if (r.nativeError != 0)
        return "La base de datos rechazó la operación (error nº " + std::to_string(r.nativeError) + ").";
    if (!r.sqlState.empty()) return "La base de datos rechazó la operación (estado SQL " + r.sqlState + ").";
    return "La base de datos rechazó la operación.";
}

} // namespace

std::string operatorText(EngineKind kind, const ErrorRecord& r, bool toldLostLink) {
    const long n = r.nativeError;
    const bool file = kind == EngineKind::Embedded;
    const char* lost = file ? "Se perdió el acceso al archivo de la base de datos."
                            : "Se perdió la conexión con el servidor.";
    // The link first: whatever else a record of a lost connection says, the operator needs to know that.
    if (n == err::kNativeNetwork || r.sqlState == "08S01" || r.sqlState == "08S02" || r.sqlState == "08007")
        return lost;
    // FreeTDS's own numbers for a link it could not make.
    if (stateStarts(r, "08") || oneOf(n, {20002, 20009}))
        return "No se pudo establecer la conexión con el servidor.";
    // Any other number the driver reads as a lost link, where the failure did lose it.
    if (toldLostLink) return lost;
    if (n == 18456 || r.sqlState == "28000")
        return "El servidor rechazó el usuario" + naming(r) + " o su contraseña.";
    if (n == err::kNativeCannotOpenDatabase)
        return "No se puede abrir la base de datos" + naming(r) +
               ": no existe o el usuario no tiene acceso a ella.";
    if (r.sqlState == "IM002" || r.sqlState == "IM003")
        return "No se encontró el controlador ODBC o el origen de datos indicado.";
    // A notice that came with the failure ("Changed database context to ..."), not a refusal.
    if (stateStarts(r, "01"))
        return "Aviso de la base de datos" + (n != 0 ? " (nº " + std::to_string(n) + ")." : std::string("."));
    // Waiting on others.
    if (n == -2 || n == 1222 || n == 20003 || r.sqlState == "HYT00" || r.sqlState == "HYT01")
        return file ? "Tiempo de espera agotado: otro programa tiene bloqueada la base de datos."
                    : "Tiempo de espera agotado: otro usuario tiene bloqueados los datos o el servidor no "
                      "respondió a tiempo.";
    if (n == 1205)
        return "La operación chocó con la de otro usuario y el servidor la anuló (interbloqueo). Intente de "
               "nuevo.";
    if (r.sqlState == "HY008") return "La operación fue cancelada.";
    if (n == 3621) return "La instrucción fue anulada."; // a server's closing notice after the refusal
    // What was written.
    if (oneOf(n, {err::kNativeDuplicateKey, 2601}))
        return "Ya existe un registro con la misma clave: la base de datos no admite duplicados.";
    if (n == err::kNativeConstraint) return constraintText(r);
    if (n == err::kNativeNullNotAllowed)
        return "Falta un dato obligatorio: la columna" + naming(r) +
               " no admite valores nulos y quedó sin valor.";
    if (oneOf(n, {err::kNativeTruncation, 2628}) || r.sqlState == "22001")
        return "Un texto es más largo de lo que admite su columna en la base de datos.";
    if (oneOf(n, {err::kNativeArithmeticOverflow, 220, 232}) || r.sqlState == "22003")
        return "Un número es demasiado grande para su columna en la base de datos (desbordamiento "
               "aritmético).";
    if (n == 8134 || r.sqlState == "22012") return "La operación divide por cero.";
    if (oneOf(n, {241, 242, 245, 8114}) || r.sqlState == "22007" || r.sqlState == "22018")
        return "Un valor no se puede convertir al tipo de dato que la base de datos espera (un número o una "
               "fecha mal escritos, o una fecha fuera de rango).";
    // The statement itself.
    if (oneOf(n, {err::kNativeSyntax, 105, 156, 170}) || r.sqlState == "42601")
        return "La instrucción SQL tiene un error de sintaxis.";
    if (n == err::kNativeInvalidObject || r.sqlState == "42S02")
        return "No existe en la base de datos la tabla o vista" + naming(r) + " que la instrucción nombra.";
    if (n == err::kNativeInvalidColumn || r.sqlState == "42S22")
        return "No existe en la base de datos la columna" + naming(r) + " que la instrucción nombra.";
    if (n == 195) return "La instrucción usa una función que la base de datos no conoce.";
    if (n == 2714 || r.sqlState == "42S01") return "Ya existe en la base de datos un objeto con ese nombre.";
    if (oneOf(n, {3902, 3903}) || r.sqlState == "25000") return "No hay una transacción abierta.";
    if (oneOf(n, {229, 230, 262, 297, 300}) || r.sqlState == "42501")
        return "El usuario no tiene permiso para esta operación en la base de datos.";
    // The database's storage.
    if (n == 3906) return "La base de datos es de solo lectura.";
    if (oneOf(n, {1101, 1105, 9002})) return "No queda espacio en el disco para la base de datos.";
    if (oneOf(n, {823, 824, 5172}))
        return "La base de datos está dañada o el archivo no es una base de datos.";
    return fallbackText(r);
}

void putInOperatorWords(EngineKind kind, std::vector<ErrorRecord>& records,
                        const LostLinkVerdict& toldLostLink) {
    for (auto& r : records)
        if (!r.engineText.empty() && r.description == r.engineText)
            r.description = writtenForTheOperator(r) ? withoutDriverTags(r.description)
                                                     : operatorText(kind, r, toldLostLink && toldLostLink(r));
}

std::string withoutDriverTags(std::string text) {
    while (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) break;
        text.erase(0, close + 1);
    }
    return text;
}

std::string engineWords(const std::vector<ErrorRecord>& records) {
    std::vector<std::string> seen;
    std::string out;
    for (const auto& r : records) {
        if (r.engineText.empty() || std::find(seen.begin(), seen.end(), r.engineText) != seen.end()) continue;
        seen.push_back(r.engineText);
        out += (out.empty() ? "(" : " | ") + r.engineText;
    }
    return out.empty() ? out : out + ")";
}

DbException engineFailure(long number, const std::string& source, std::vector<ErrorRecord> records) {
    const std::string description = records.empty() ? fallbackText({}) : records.front().description;
    const std::string words = engineWords(records);
    DbException e(number, description, source, std::move(records));
    e.withDetail(words);
    return e;
}

} // namespace ocnp::data

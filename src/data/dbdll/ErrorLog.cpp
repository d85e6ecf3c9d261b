/*
 * Builds the texts of an error report (the dialog's message, its title, the names of the answers
 * and the dated log line) and appends that line to a log file. If the named file cannot take the
 * line, it goes to the log in the user's folder instead. reportError joins these steps: it asks
 * the current operator through a message box, then writes the line with a TextWriter and uses the
 * fallback when that write fails. logSystemError and logEngineWords write a line without showing
 * anything, to the main connection's log. The two reporters differ in when the file is opened, in
 * one accent of the wording and in the log path.
 */
#include "data/dbdll/ErrorLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "base/TextFile.h"
#include "data/common/EngineText.h"
#include "data/dbdll/DB_Dll.h"
#include "outside/Utility.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace ocnp::data {

// A fixed format text. GrabaErrorAux uses it for the date it stores in AUX_ERR.
std::string FormatoFechaHora() {
    return "dd/mm/yy hh:mm";
}

std::string errorDialogText(long number, const std::string& description) {
    // Only the description is trimmed. For example, 3021 and " Sin datos " give "Ha ocurrido el
    // Siguiente Error (3021) Sin datos".
    return "Ha ocurrido el Siguiente Error (" + std::to_string(number) + ") " + outside::trim(description);
}

std::string errorRoutinePart(const std::optional<std::string>& rutina) {
    // Only a missing routine gives "". A given but empty routine still gives " - ".
    return rutina ? " - " + *rutina : "";
}

std::string errorDialogTitle(ErrorReporter who, const std::string& source,
                             const std::optional<std::string>& rutina) {
    // For example, source "DAO" and routine "Abrir" give "DAO - Abrir Aviso al operador!!! - 5 "
    // for data access, with the trailing blank kept.
    return source + errorRoutinePart(rutina) +
           (who == ErrorReporter::DataAccess ? " Aviso al operador!!! - 5 " : " Aviso al operador!!! - 2 ");
}

std::string errorAnswerName(ErrorReporter who, int answer) {
    // Only kYes depends on the reporter: the data-access form carries the accent. Any value not
    // listed, 0 included, names nothing.
    switch (answer) {
    case kCancel:
        return "Cancelar";
    case kAbort:
        return "Abortar";
    case kRetry:
        return "Reintentar";
    case kIgnore:
        return "Ignorar";
    case kYes:
        return who == ErrorReporter::DataAccess ? "Sí" : "Si";
    case kNo:
        return "No";
    default:
        return "";
    }
}

std::string errorLogLine(ErrorReporter who, const DateTime& when, const std::optional<std::string>& rutina,
                         long number, const std::string& description, int answer) {
    // The stamp is month first, then day, then a four-digit year. For in-range values that is 19
    // characters, which fit the 32-byte buffer.
    CivilTime c = when.civil();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d", c.month, c.day, c.year, c.hour,
                  c.minute, c.second);
    // The routine part is trimmed, so " - Abrir" is written "- Abrir". With no routine the line
    // reads "Rutina:  Mensaje", with two blanks.
    return std::string(stamp) + " Rutina: " + outside::trim(errorRoutinePart(rutina)) + " Mensaje " +
           outside::trim(errorDialogText(number, description)) +
           (who == ErrorReporter::DataAccess ? " Respondió : " : " Respondio : ") +
           errorAnswerName(who, answer);
}

std::string dataAccessLogPath(const std::string& gLogErr) {
    // An empty setting selects the program's own error log file.
    return gLogErr.empty() ? pathOf(ProgramFile::ErrorLog) : gLogErr;
}

bool appendErrorLogLine(const std::string& path, const std::string& line) {
    TextWriter w;
    // Nothing is written when the file cannot be opened. The result of close is combined with the
    // write, so a line that fails on closing also counts as not written.
    if (!w.open(path, TextWriter::Mode::Append)) return false;
    bool ok = w.writeLine(line);
    return w.close() && ok;
}

bool appendErrorLogLineSomewhere(const std::string& path, const std::string& line) {
    // An empty path goes straight to the user's log.
    if (!path.empty() && appendErrorLogLine(path, line)) return true;
    const std::string fallback = pathOf(ProgramFile::UserErrorLog);
    // The user's log is the path that has just failed, so a second attempt would only repeat it.
    if (fallback == path) return false;
    std::error_code ec;
    // Errors creating the folder are dropped into ec. If the folder is missing, the append below
    // fails and returns false.
    std::filesystem::create_directories(filePath(AppPaths::userDataDir()), ec);
    return appendErrorLogLine(fallback, line);
}

bool logSystemError(const std::string& routine, long number, const std::string& text) {
    // Answer 0 names nothing, so the line ends in "Respondió : ". Any std::exception raised while
    // looking up the main connection, its log path or the clock turns into false.
    try {
        // System errors always go to the main connection's error log, whoever reports them. The export's
        // file writers report here too, and they know no connection: so this asks the process-wide one.
        return appendErrorLogLineSomewhere(
            dataAccessLogPath(DbPrincipal().ArchivoErrores().toString()),
            errorLogLine(ErrorReporter::DataAccess, clock().now(), routine, number, text, 0));
    } catch (const std::exception&) {
        return false;
    }
}

bool logEngineWords(const std::string& routine, const ErrorInfo& error) {
    // With no detail there is nothing beyond what the operator read, so this counts as success
    // without writing.
    if (error.detail.empty()) return true;
    return logSystemError(routine, error.number, outside::trim(error.description) + " " + error.detail);
}

bool logEngineWords(const std::string& routine, const ErrorRecord& record) {
    // Nothing is written when the engine said nothing, or said exactly what the operator was
    // shown.
    if (record.engineText.empty() || record.engineText == record.description) return true;
    return logSystemError(routine, record.number, outside::trim(record.description) + " " + engineWords({record}));
}

int reportError(ErrorReporter who, const ErrorInfo& error, std::optional<int> botones,
                const std::optional<std::string>& rutina, const std::string& logPath) {
    // Stays 0 when anything raises before the message box returns.
    int answer = 0;
    try {
        TextWriter log;
        // The module's routine opens its log before anything else, even for "no error".
        if (who == ErrorReporter::Module) log.open(logPath, TextWriter::Mode::Append);
        // An error number of 0 shows nothing and returns 0.
        if (error.number == 0) return 0;
        // When no buttons are given, kDefaultErrorStyle is used.
        answer = currentOperator().messageBox(errorDialogText(error.number, error.description),
                                              botones.value_or(kDefaultErrorStyle),
                                              errorDialogTitle(who, error.source, rutina));
        if (who == ErrorReporter::DataAccess) log.open(logPath, TextWriter::Mode::Append);
        const std::string logged =
            error.detail.empty() ? error.description : error.description + " " + error.detail;
        const std::string line = errorLogLine(who, clock().now(), rutina, error.number, logged, answer);
        // A file that could not be opened skips the write, and the line then counts as not
        // written.
        const bool written = log.isOpen() && log.writeLine(line);
        // An empty path sends the line straight to the user's log. That result is ignored.
        if (!(log.close() && written)) appendErrorLogLineSomewhere({}, line);
    } catch (const std::exception&) {
        // Reporting a failure must not fail: the line is lost, the answer stands.
    }
    return answer;
}

int TratamientoErroresGeneral(const ErrorInfo& CodErr, std::optional<int> Botones,
                              const std::optional<std::string>& Rutina) {
    std::string path;
    try {
        // If the path cannot be found it stays empty. A log that cannot then be opened sends the
        // line to the user's log.
        path = pathOf(ProgramFile::ModuleErrorLog);
    } catch (const std::exception&) {
    }
    return reportError(ErrorReporter::Module, CodErr, Botones, Rutina, path);
}

} // namespace ocnp::data

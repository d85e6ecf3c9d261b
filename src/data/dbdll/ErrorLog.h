#pragma once
// The error reports of the data-access class (TratamientoErrores) and of the shared module
// (TratamientoErroresGeneral): the dialog's text and title, the answer names, the line appended to
// QDERR.LOG and where that file lives.
#include "base/DateTime.h"
#include "base/Operator.h"
#include "data/common/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace ocnp::data {

// The two reporters differ in a few words and in the log folder.
enum class ErrorReporter {
    DataAccess, // TratamientoErrores
    Module,     // TratamientoErroresGeneral
};

constexpr int kDefaultErrorStyle = kAbortRetryIgnore | kCritical; // 18

// The format text of dates stored by the shared module ("dd/mm/yy hh:mm").
std::string FormatoFechaHora();

// "Ha ocurrido el Siguiente Error (" + number + ") " + trimmed description.
std::string errorDialogText(long number, const std::string& description);
// " - " + routine when one was given, "" otherwise.
std::string errorRoutinePart(const std::optional<std::string>& rutina);
// source + routine part + " Aviso al operador!!! - 5 " (data access) or " - 2 " (module).
std::string errorDialogTitle(ErrorReporter who, const std::string& source,
                             const std::optional<std::string>& rutina);
// The name written for a message-box answer; "" for OK and unknown answers.
std::string errorAnswerName(ErrorReporter who, int answer);
// One log line, without its line end: "mm-dd-yyyy hh:mm:ss Rutina: <routine part trimmed> Mensaje
// <dialog text trimmed> Respondió : <answer name>" ("Respondio" for the module).
std::string errorLogLine(ErrorReporter who, const DateTime& when, const std::optional<std::string>& rutina,
                         long number, const std::string& description, int answer);

// The data-access class's log: gLogErr when set, else its QDERR.LOG (pathOf(ProgramFile::ErrorLog)).
// The module's log is pathOf(ProgramFile::ModuleErrorLog).
std::string dataAccessLogPath(const std::string& gLogErr);

// Appends the line (Windows-1252, CR LF), creating the file when missing; false when it cannot.
bool appendErrorLogLine(const std::string& path, const std::string& line);
// Appends the line to `path`, else to the log kept in the user's own folder
// (pathOf(ProgramFile::UserErrorLog)) for the lines the log named cannot take (an application folder a
// standard user cannot write); false when neither can take it.
bool appendErrorLogLineSomewhere(const std::string& path, const std::string& line);

// Records an error the operator was told of in plain words: the line (routine, number and the system's
// own text) goes to the main data-access object's log. False when the log cannot be written.
bool logSystemError(const std::string& routine, long number, const std::string& text);

// Records the engine's own words of an error the operator read in the program's words: the line (routine,
// number, the operator's text and the engine's words) goes where logSystemError() writes. Writes nothing
// when the error carries no such words (the operator read all there was); false when the log cannot be
// written. The reports below log them themselves.
bool logEngineWords(const std::string& routine, const ErrorInfo& error);
bool logEngineWords(const std::string& routine, const ErrorRecord& record);

// The whole report: asks the current operator, appends the line and returns the answer (0, with
// nothing shown, for error number 0). Nothing raised inside escapes: a log that cannot be written
// loses the line. The module reporter opens the file before asking, every time.
int reportError(ErrorReporter who, const ErrorInfo& error, std::optional<int> botones,
                const std::optional<std::string>& rutina, const std::string& logPath);

// The shared module's report, with its own log folder.
int TratamientoErroresGeneral(const ErrorInfo& CodErr, std::optional<int> Botones = std::nullopt,
                              const std::optional<std::string>& Rutina = std::nullopt);

} // namespace ocnp::data

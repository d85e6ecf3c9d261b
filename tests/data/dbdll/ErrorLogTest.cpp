// The error reports: dialog texts, QDERR.LOG lines byte for byte, and where the log lives.
#include "data/dbdll/ErrorLog.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/ProgramFiles.h"
#include "base/TextFile.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ocnp::data {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

// 31 December 2026, 09:15:02: the moment of every report below.
DateTime when() {
    // Both the expected log lines and the fixture's ManualClock use this instant, so every line
    // below starts with its month-first form, 12-31-2026 09:15:02.
    return DateTime::fromCivilOrThrow(2026, 12, 31, 9, 15, 2);
}
// Accented description: errorLogLine returns it unchanged, while DataAccessAsksThenAppends expects
// the written file to hold its Windows-1252 bytes instead.
const std::string kClosed = "La operación no está permitida si el objeto está cerrado.";

// Reads the whole file in binary mode so CR LF pairs and single-byte accents reach the comparison
// exactly as written.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(DbdllErrorLog, LinesByteForByte) {
    // One log line's inputs and its expected text; who picks the spelling, since the data-access
    // reporter writes "Respondió" and "Sí" where the module writes "Respondio" and "Si".
    struct Case {
        ErrorReporter who;
        std::optional<std::string> routine;
        long number;
        std::string description;
        int answer;
        std::string line;
    };
    // The line is date, time, "Rutina:", then " - " and the routine as given, blanks included ("
    // FormLoad " gives two blanks), then the dialog text with the description trimmed, then the
    // answer's name; an absent routine drops the " - " and an empty description leaves a single
    // blank before "Respondió".
    const Case cases[] = {
        {ErrorReporter::DataAccess, "CierraRecordset", 3704, kClosed, kRetry,
         "12-31-2026 09:15:02 Rutina: - CierraRecordset Mensaje Ha ocurrido el Siguiente Error (3704) " +
             kClosed + " Respondió : Reintentar"},
        {ErrorReporter::Module, "CierraRecordset", 3704, kClosed, kRetry,
         "12-31-2026 09:15:02 Rutina: - CierraRecordset Mensaje Ha ocurrido el Siguiente Error (3704) " +
             kClosed + " Respondio : Reintentar"},
        // no routine: two blanks between "Rutina:" and "Mensaje"
        {ErrorReporter::DataAccess, std::nullopt, -2147217900, " Sintaxis incorrecta. ", kAbort,
         "12-31-2026 09:15:02 Rutina:  Mensaje Ha ocurrido el Siguiente Error (-2147217900) Sintaxis "
         "incorrecta. "
         "Respondió : Abortar"},
        // OK has no name
        {ErrorReporter::DataAccess, " FormLoad ", 5, "x", kOk,
         "12-31-2026 09:15:02 Rutina: -  FormLoad Mensaje Ha ocurrido el Siguiente Error (5) x Respondió : "},
        {ErrorReporter::DataAccess, "R", 5, "x", kYes,
         "12-31-2026 09:15:02 Rutina: - R Mensaje Ha ocurrido el Siguiente Error (5) x Respondió : Sí"},
        {ErrorReporter::Module, "R", 5, "x", kYes,
         "12-31-2026 09:15:02 Rutina: - R Mensaje Ha ocurrido el Siguiente Error (5) x Respondio : Si"},
        // an empty description leaves the dialog text trimmed
        {ErrorReporter::Module, "R", 5, "", kIgnore,
         "12-31-2026 09:15:02 Rutina: - R Mensaje Ha ocurrido el Siguiente Error (5) Respondio : Ignorar"},
    };
    // Streaming the expected line makes a failure name its row.
    for (const auto& c : cases)
        EXPECT_EQ(errorLogLine(c.who, when(), c.routine, c.number, c.description, c.answer), c.line)
            << c.line;

    // the date is month first, the hours run 00 to 23
    EXPECT_EQ(errorLogLine(ErrorReporter::Module, DateTime::fromCivilOrThrow(2027, 1, 5, 23, 4, 9), "R", 1,
                           "d", kNo)
                  .substr(0, 19),
              "01-05-2027 23:04:09");
}

TEST(DbdllErrorLog, AnswerNamesAndTitles) {
    struct Case {
        int answer;
        const char* dataAccess;
        const char* module;
    };
    // OK and the unknown answer 0 both have an empty name, and Yes is the only answer whose
    // spelling depends on the reporter.
    const Case names[] = {{kOk, "", ""},
                          {kCancel, "Cancelar", "Cancelar"},
                          {kAbort, "Abortar", "Abortar"},
                          {kRetry, "Reintentar", "Reintentar"},
                          {kIgnore, "Ignorar", "Ignorar"},
                          {kYes, "Sí", "Si"},
                          {kNo, "No", "No"},
                          {0, "", ""}};
    for (const auto& c : names) {
        EXPECT_EQ(errorAnswerName(ErrorReporter::DataAccess, c.answer), c.dataAccess) << c.answer;
        EXPECT_EQ(errorAnswerName(ErrorReporter::Module, c.answer), c.module) << c.answer;
    }
    // The title is the source, then " - " and the routine when one is given, then " Aviso al
    // operador!!! - " and a trailing digit with a blank; the rows show 5 for the data-access
    // reporter and 2 for the module.
    EXPECT_EQ(errorDialogTitle(ErrorReporter::DataAccess, "Microsoft OLE DB Provider",
                               std::string("AbrirRecordset")),
              "Microsoft OLE DB Provider - AbrirRecordset Aviso al operador!!! - 5 ");
    EXPECT_EQ(errorDialogTitle(ErrorReporter::DataAccess, "ocnp", std::nullopt),
              "ocnp Aviso al operador!!! - 5 ");
    EXPECT_EQ(errorDialogTitle(ErrorReporter::Module, "ocnp", std::string("FormLoad")),
              "ocnp - FormLoad Aviso al operador!!! - 2 ");
    // The description is trimmed of its outer blanks but inner double blanks are not checked here.
    EXPECT_EQ(errorDialogText(-2147217900, "  Sintaxis  "),
              "Ha ocurrido el Siguiente Error (-2147217900) Sintaxis");
    EXPECT_EQ(FormatoFechaHora(), "dd/mm/yy hh:mm");
}

// The data-access class's log: the file gLogErr names, else its QDERR.LOG where pathOf() puts it.
TEST(DbdllErrorLog, LogFolders) {
    // The temporary folder stands in for the application folder through OCNP_APP_DIR, set before
    // AppPaths::set so the error-log path resolves inside it.
    TempDir app;
    ScopedEnv appDir("OCNP_APP_DIR", app.str());
    AppPaths::set("", "ocnp");
    // An empty name falls back to pathOf(ProgramFile::ErrorLog), which the next check shows is
    // QDERR.LOG in the application folder; a non-empty name is used as given.
    EXPECT_EQ(dataAccessLogPath(""), pathOf(ProgramFile::ErrorLog));
    EXPECT_EQ(dataAccessLogPath(""), app.file("QDERR.LOG"));
    EXPECT_EQ(dataAccessLogPath(app.file("errores.txt")), app.file("errores.txt"));
}

// SetUp installs the manual clock so reports are stamped with when(), and TearDown removes it so
// later tests do not see a frozen time; op_ supplies the answers in order and records each
// question.
class DbdllErrorReport : public ::testing::Test {
protected:
    void SetUp() override { setClock(&clock_); }
    void TearDown() override { setClock(nullptr); }
    ManualClock clock_{when()};
    ScriptedOperator op_;
    TempDir dir_;
};

TEST_F(DbdllErrorReport, DataAccessAsksThenAppends) {
    const std::string log = dir_.file("QDERR.LOG");
    ErrorInfo e{3704, kClosed, "ADODB.Recordset"};
    // The answers are used in order, one per report, so the two calls below return Retry and then
    // Ignore.
    op_.answers = {kRetry, kIgnore};
    EXPECT_EQ(reportError(ErrorReporter::DataAccess, e, std::nullopt, std::string("CierraRecordset"), log),
              kRetry);
    EXPECT_EQ(reportError(ErrorReporter::DataAccess, e, std::nullopt, std::string("CierraRecordset"), log),
              kIgnore);

    ASSERT_EQ(op_.asked.size(), 2u);
    EXPECT_EQ(op_.asked[0].kind, "message");
    EXPECT_EQ(op_.asked[0].text, "Ha ocurrido el Siguiente Error (3704) " + kClosed);
    // The style is compared as a plain number; the data-access reporter passes 18 when no buttons
    // are given.
    EXPECT_EQ(op_.asked[0].style, 18);
    EXPECT_EQ(op_.asked[0].title, "ADODB.Recordset - CierraRecordset Aviso al operador!!! - 5 ");
    // Windows-1252 bytes, CR LF after each line
    const std::string closedCp1252 = "La operaci\xf3n no est\xe1 permitida si el objeto est\xe1 cerrado.";
    const std::string head =
        "12-31-2026 09:15:02 Rutina: - CierraRecordset Mensaje Ha ocurrido el Siguiente Error (3704) ";
    // Two reports give two lines in one file: each report appends rather than rewrites, and the
    // file holds Windows-1252 bytes with CR LF after each line.
    EXPECT_EQ(fileBytes(log), head + closedCp1252 + " Respondi\xf3 : Reintentar\r\n" + head + closedCp1252 +
                                  " Respondi\xf3 : Ignorar\r\n");
}

// Error number 0 returns 0 from both reporters without asking, but only the module's routine
// leaves a file behind, and that file is empty.
TEST_F(DbdllErrorReport, ErrorZeroShowsNothing) {
    const std::string classLog = dir_.file("clase.log");
    const std::string moduleLog = dir_.file("modulo.log");
    ErrorInfo none{0, "", ""};
    EXPECT_EQ(reportError(ErrorReporter::DataAccess, none, std::nullopt, std::nullopt, classLog), 0);
    EXPECT_EQ(reportError(ErrorReporter::Module, none, std::nullopt, std::nullopt, moduleLog), 0);
    EXPECT_TRUE(op_.asked.empty());
    EXPECT_FALSE(std::filesystem::exists(classLog));
    // the module's routine opened its log before looking at the error
    ASSERT_TRUE(std::filesystem::exists(moduleLog));
    EXPECT_EQ(std::filesystem::file_size(moduleLog), 0u);
}

// Explicit buttons give style 0, no routine leaves " - " out of the title, and a log in a folder
// that does not exist is skipped without an exception while the answer is still returned.
TEST_F(DbdllErrorReport, ButtonsAndUnwritableLog) {
    op_.answers = {kOk};
    ErrorInfo e{-2147217900, "Sintaxis incorrecta", "Microsoft OLE DB Provider for SQL Server"};
    const std::string nowhere = dir_.file("no/existe/QDERR.LOG");
    EXPECT_EQ(reportError(ErrorReporter::Module, e, kOkOnly, std::nullopt, nowhere), kOk);
    ASSERT_EQ(op_.asked.size(), 1u);
    EXPECT_EQ(op_.asked[0].style, 0);
    EXPECT_EQ(op_.asked[0].title, "Microsoft OLE DB Provider for SQL Server Aviso al operador!!! - 2 ");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(DbdllErrorReport, ModuleReportGoesToTheTemporaryFolder) {
#ifdef _WIN32
    // Setting TEMP covers both spellings on Windows.
    ScopedEnv temp("TEMP", dir_.str()); // "temp" and "TEMP" are one variable there
#else
    // Elsewhere the lowercase variable is set and TEMP removed, so the report can only have found
    // the folder through "temp".
    ScopedEnv temp("temp", dir_.str());
    ScopedEnv tempUpper("TEMP", std::nullopt);
#endif
    op_.answers = {kAbort};
    ErrorInfo e{5, "Llamada a procedimiento o argumento no válido", "ocnp"};
    // The general handler reports as the module, so its line uses the unaccented "Respondio".
    EXPECT_EQ(TratamientoErroresGeneral(e, std::nullopt, std::string("GActualizarDatoScript")), kAbort);
    EXPECT_EQ(
        fileBytes(dir_.file("QDERR.LOG")),
        "12-31-2026 09:15:02 Rutina: - GActualizarDatoScript Mensaje Ha ocurrido el Siguiente Error (5) "
        "Llamada a procedimiento o argumento no v\xe1lido Respondio : Abortar\r\n");
}

} // namespace
} // namespace ocnp::data

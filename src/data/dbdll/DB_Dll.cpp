/*
 * Implements the data-access object that opens SQL Server, Oracle or Access connections, runs
 * lookups and schema checks, and turns errors into operator dialogs. Each instance owns a
 * ConnectionSlot created on first use, runs statements through runner_, and recovers through
 * reconnection_, which reads the main instance's errors and settings. Two process-wide instances
 * exist: a main one, and a statistics one built with the main as main_, so some lookups, schema
 * decisions and error logging go through the main instance whichever is called. Most routines run
 * their work as named steps of a Routine whose handler answers Retry, Leave or the operator's
 * choice.
 */
#include "data/dbdll/DB_Dll.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Process.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/LookupStatements.h"
#include "data/dialect/OracleDialect.h"
#include "data/dbdll/SqlLiterals.h"
#include "outside/Utility.h"

namespace ocnp::data {

namespace {
// How long a server open waits for the login.
constexpr int kServerLoginSeconds = 3;
const char* const CR = "\r";
const char* const CRLF = "\r\n";

using outside::containsIgnoreCase;
using outside::trim;
} // namespace

// ---------------------------------------------------------------- state

DB_Dll::DB_Dll() : DB_Dll(*this) {}

// main_ is the instance used for error lists, settings and logging. The default constructor passes
// *this, so a lone instance is its own main. The lambdas read main_ when called: reconnection_
// gets the main connection's errors only once that connection exists, and nullptr before.
DB_Dll::DB_Dll(DB_Dll& main)
    : main_(main),
      reconnection_(cnn_, settings(), gOpenFlag,
                    {[this]() -> const Errors* {
                         Connection* c = main_.cnn_.existing();
                         return c ? &c->errors() : nullptr;
                     },
                     [this]() -> const ConnectionSettings& { return main_.settings(); }}),
      runner_(
          cnn_, settings(), reconnection_, [this]() -> Errors& { return main_.gCnn()->errors(); },
          [this](const std::string& s) { return SS_TSinonimos(s); },
          [this](const ErrorInfo& e, const std::string& routine) {
              // Runner errors go through this instance's TratamientoErrores with no buttons given.
              return TratamientoErrores(e, std::nullopt, routine);
          }) {}

// Closes the connection only when it is open, ignoring a failing close, then empties the slot so
// that the next use creates a new connection.
void DB_Dll::release() {
    if (cnn_.existing() && cnn_.existing()->state() == kStateOpen) {
        skipOnError([&] { cnn_.existing()->close(); });
    }
    cnn_.reset();
}

// ---------------------------------------------------------------- opening

std::string DB_Dll::BuildServerConnectionString() {
    // Stores the built string as the one the next open uses.
    gConnString = serverConnectionString();
    return gConnString;
}

void DB_Dll::openServerAhead(const std::string& firstRead) {
    // Does nothing on a connection that is already open. A non-empty first read is passed through
    // SS_TSinonimos before being sent.
    if (isOpen()) return;
    auto& c = gCnn();
    c->connectionTimeout = kServerLoginSeconds;
    // As AbrirRecordset sends it.
    c->openAhead(serverConnectionString(), firstRead.empty() ? firstRead : SS_TSinonimos(firstRead));
}

// Fills the dialog from the current values and the session's login and shows it modally. On
// Aceptar the connection values are replaced; on cancel gOpenFlag becomes false, which is also the
// return value.
bool DB_Dll::accessDialogStep() {
    AccessDialogModel dlg;
    dlg.TxtDbName = gDBName;
    dlg.TxtServidor = gServidor;
    dlg.TxtUserId = session().UsuarioIngresado;
    dlg.TxtUserPassword = session().PasswordIngresada;
    dlg.CboPlataformaDB = 0;
    currentOperator().showModal(dlg);
    if (dlg.Aceptar) {
        gOpenFlag = true;
        // The database name is also the database login and its password, as at start-up.
        gDBName = dlg.TxtDbName;
        gUsuario = dlg.TxtDbName;
        gUserPassWord = dlg.TxtDbName;
        gServidor = dlg.TxtServidor;
        // Any platform index above 0 selects the Oracle provider; 0 keeps SQL Server.
        if (dlg.CboPlataformaDB > 0) {
            gProveedor = "OraOLEDB.Oracle.1";
            // The '#' is what serverConnectionString() reads as an Oracle server, so it is added
            // only when absent.
            if (gServidor.find('#') == std::string::npos) gServidor += "#";
        } else {
            gProveedor = pSQLOLEDB();
        }
    } else {
        gOpenFlag = false;
    }
    return gOpenFlag;
}

namespace {
// The advice names the main connection's server and login, whichever instance failed to open.
std::string connectionFailureText(const ErrorRecord& r, const ConnectionSettings& main) {
    std::string t = " Estado de Sql: " + r.sqlState + CR;
    t += "Numero de Error: " + std::to_string(r.number) + CR;
    t += "Descripcion: " + r.description + CR;
    t += "Codigo Nativo: " + std::to_string(r.nativeError) + CR + CRLF;
    t += "Nombre de Proceso: " + AppPaths::exeName() + CR + CRLF + CRLF;
    t += std::string("1. Verifique el Usuario, contraseña y base de datos") + CRLF;
    // The example shows the main server's name followed by a fixed instance name.
    t += "2. Verifique el nombre del servidor, quizas necesite agregarle el nombre de la instancia, por ejemplo : " +
         main.gServidor + "\\DOROVAV" + CRLF;
    t += "3. Verifique si el inicio de sesion para el usuario " + main.gUsuario + " existe" + CRLF + CRLF +
         CRLF;
    t += " - Desea Intentarlo Nuevamente??? ";
    return t;
}
} // namespace

// Sets up gConnString, optionally asks the operator for values first, then opens, and with
// ValidaAdmin decides gEsAdmin from TA_USUARIOS. An empty ConnString is built from the settings,
// while a given one is used as it stands. The access dialog, when shown, replaces either.
void DB_Dll::OpenServerADODB(bool PideParametrosSQL, long lCursor, const std::string& ConnString, bool ValidaAdmin,
                             bool MuestraError) {
    bool retried = false;
    // gOpenFlag starts true. Only a cancelled dialog or the failure handler sets it otherwise.
    gOpenFlag = true;
    if (gProveedor.empty()) gProveedor = "SQLOLEDB";
    if (trim(ConnString).empty()) BuildServerConnectionString();
    else gConnString = ConnString;
    if (PideParametrosSQL) {
        if (!accessDialogStep()) return;
        BuildServerConnectionString();
    }

    // Steps from the open on. An error there goes to the failure handling, which may run the failed step
    // again or, with new connection values from the access dialog, the whole open again.
    for (bool reopen = true; reopen;) {
        // The loop runs once unless the handler sets reopen after the operator gives new values. A
        // new Routine is then built and the open step runs again.
        reopen = false;
        Routine opening("OpenServerADODB", [&](const ErrorInfo& e) {
            auto& errs = gCnn()->errors();
            // An "object is open" error gets one retry after closing. retried lives outside the
            // loop, so that one retry covers every reopen as well.
            bool objectOpenOnce = e.number == err::kObjectOpen && !retried;
            // Without MuestraError, or with an empty error list, no connection advice is shown.
            if (!MuestraError || errs.empty()) {
                if (objectOpenOnce) {
                    retried = true;
                    skipOnError([&] { gCnn()->close(); });
                    return StepAnswer::Retry;
                }
                // A silent open just fails, with no message and gOpenFlag false.
                if (!MuestraError) {
                    gOpenFlag = false;
                    return StepAnswer::Leave;
                }
                logEngineWords("OpenServerADODB", e);
                currentOperator().messageBox(e.description, kOkOnly, AppPaths::exeName());
                // The open is reported as what it is: a connection that did not open is not an open one.
                gOpenFlag = isOpen();
                return StepAnswer::Leave;
            }
            // The advice quotes the first record, and the main instance's server and login.
            int answer = currentOperator().messageBox(connectionFailureText(errs.item(0), main_.settings()),
                                                      kYesNo | kCritical, " Error de Conexion a Base de Datos");
            if (answer != kYes) {
                gOpenFlag = false;
                return StepAnswer::Leave;
            }
            // The list is cleared before the dialog so that a later failure shows only its own
            // records.
            errs.clear();
            // The access dialog may be the one whose action started this open: it must not stay under
            // the new one (where its buttons could start another open).
            currentOperator().hideDialog(AccessDialogModel::kName);
            if (!accessDialogStep()) return StepAnswer::Leave;
            BuildServerConnectionString();
            // New connection values: the open itself runs again with them.
            if (gCnn()->state() == kStateOpen) skipOnError([&] { gCnn()->close(); });
            reopen = true;
            return StepAnswer::Leave;
        });
        opening.run([&] {
            opening.step("open", [&] {
                auto& c = gCnn();
                c->connectionTimeout = kServerLoginSeconds;
                c->cursorLocation = static_cast<int>(lCursor);
                c->open(gConnString, "", "", -1);
            });
            // Without ValidaAdmin every caller counts as administrator and no probe runs.
            if (!ValidaAdmin) {
                gEsAdmin = true;
                return;
            }
            // With no database name, gEsAdmin keeps whatever value it had.
            if (trim(gDBName).empty()) return;
            bool tableExists = false;
            opening.step("probe", [&] {
                // Sets this connection's default database to gDBName before the table probe.
                gCnn()->setDefaultDatabase(gDBName);
                // The users' table is looked for as the main connection sees it.
                tableExists = main_.ExisteTablaDB("TA_USUARIOS");
            });
            // No TA_USUARIOS table also leaves gEsAdmin unchanged.
            if (!tableExists) return;
            opening.step("readMark", [&] {
                // Without MuestraError the mark is not read and the caller counts as
                // administrator.
                if (!MuestraError) {
                    gEsAdmin = true;
                    return;
                }
                Variant type(8);
                // Looks up the session's login by the nombre column and reads Administrador, with
                // trimming on and errors not ignored.
                Variant mark = DatosTabla("ta_usuarios", session().UsuarioIngresado, "Administrador",
                                          "nombre", type, "", true, false);
                // A bit column reads as a Boolean, whose text is not a number: true counts as 1.
                const std::string text = mark.toString();
                // A text whose leading number is 1, or one equal to the text of Variant(true),
                // makes the login an administrator; any other mark does not.
                gEsAdmin = leadingNumber(text) == 1.0 || text == Variant(true).toString();
            });
        });
    }
}

// Opens an Access file, looping until it opens, the operator cancels, or an error other than the
// handled ones occurs. An empty gDBName brings up a file picker first. An empty ConnString is
// built from the provider, the file, the login and the password, using the caller's key names
// CadenaID and CadenaPWD, plus any password fragment.
void DB_Dll::OpenLocalADODB(const std::string& ConnString, const std::string& CadenaID, const std::string& CadenaPWD) {
    std::string passwordFragment;
    for (;;) {
        if (trim(gDBName).empty()) {
            auto chosen = currentOperator().openFileDialog("Buscar Base de Datos", "Base de Datos de Microsoft Access |*.MDB");
            if (!chosen) return;
            gDBName = *chosen;
        }
        // A given ConnString is used unchanged on each pass, so neither a newly chosen file nor
        // the password fragment reaches it.
        std::string cs = ConnString;
        if (cs.empty()) {
            cs = "PROVIDER=" + gProveedor + ";" + "Data Source =" + gDBName + ";" + CadenaID + "=" + gUsuario + ";" +
                 CadenaPWD + "=" + gUserPassWord + ";" + gExtended + passwordFragment;
        }
        bool again = false;
        if (catchAll([&] { gCnn()->open(cs, "", "", -1); },
                     [&] {
                         ErrorInfo e = currentError();
                         const auto& errs = gCnn()->errors();
                         std::string state = errs.empty() ? "" : errs.item(0).sqlState;
                         // These SQL states on the first record clear the file name, so the next
                         // pass shows the picker again.
                         if (state == "3024" || state == "3044" || state == "3051") {
                             gDBName.clear(); // pick the file again
                             again = true;
                             return;
                         }
                         // When state 3031 comes back, the password is retried: with
                         // gIgnoraPassWord the stored password goes into the fragment, otherwise
                         // the operator types one. Cancelling the input ends the open with
                         // gOpenFlag false.
                         if (state == "3031") {
                             if (gIgnoraPassWord.toBool()) {
                                 passwordFragment = "Jet OLEDB:Database Password=" + gUserPassWord + ";";
                             } else {
                                 auto answer = currentOperator().inputBox(
                                     "ingrese el password:", "Password Access", "");
                                 if (!answer) {
                                     gOpenFlag = false;
                                     return;
                                 }
                                 passwordFragment = " Jet OLEDB:Database Password=" + *answer + ";";
                             }
                             again = true;
                             return;
                         }
                         // Any other error is logged and shown with its number, and the open ends
                         // with gOpenFlag false because again stays false.
                         logEngineWords("OpenServerADODB", e);
                         currentOperator().messageBox(std::to_string(e.number) + "  " + e.description,
                                                      kCritical, AppPaths::exeName());
                         gOpenFlag = false;
                     })) {
            // Only a successful open stores the string that was actually used.
            gConnString = cs;
            gOpenFlag = true;
            return;
        }
        if (!again) return;
    }
}

// ---------------------------------------------------------------- statements

StatementResult DB_Dll::EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS) {
    // Statements are delegated to the runner, which shares this instance's connection slot,
    // settings and reconnection.
    return runner_.EjecutaConsultaSQL(SentenciaSQL, RecordsAffected, LRCS);
}

void DB_Dll::EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS) {
    runner_.EjecutaConsultaRSQL(SentenciaSQL, RecordsAffected, LRCS);
}

void DB_Dll::AbrirRecordset(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                            int CursorType, int LockType, long Options, bool ConvOracle) {
    // The final true makes the open report its own errors, unlike DatosTabla's silent form.
    openResultSet(SentenciaSQL, LRCS, std::move(Conexionactiva), CursorType, LockType, Options, ConvOracle,
                  true);
}

// ---------------------------------------------------------------- dialects

std::string DB_Dll::SS_TSinonimos(const std::string& sql) {
    // The rewrite depends on this instance's gEsAdmin and the session's confidentiality setting.
    return data::SS_TSinonimos(sql, gEsAdmin, session().SS_CONFIDENCIALIDAD, AppPaths::exeName());
}

// ---------------------------------------------------------------- lookups

namespace {
// The error handling the lookups share: a lost connection goes to the in-statement recovery, other
// errors (and a recovery that gives up) to the "Aviso al Operador" question.
template <class Recover>
StepAnswer lookupError(const ErrorInfo& e, bool lostConnection, Recover&& recover) {
    // The recovery runs only for a lost connection, and when it succeeds the failed step runs
    // again without asking. Otherwise the operator's Abort/Retry/Ignore choice becomes the step's
    // answer.
    if (lostConnection && recover()) return StepAnswer::Retry;
    logEngineWords("Aviso al Operador", e);
    int answer = currentOperator().messageBox(e.description, kAbortRetryIgnore | kCritical, "Aviso al Operador");
    return stepAnswerFor(answer);
}
} // namespace

// Returns whether the lookup yields a row. With LRCS, the caller's recordset is created if null,
// closed if open, and left open on the result. Without LRCS, a private recordset reads through
// ORACLE_Dicc and is closed before returning.
bool DB_Dll::ExisteEnTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                           RecordsetPtr* LRCS, const Variant& Tipodato, const std::string& Condicion,
                           bool SoloLectura) {
    bool result = false;
    // One counter lives for the whole call and is handed to each recovery attempt.
    int counter = 0;
    std::string statement;
    RecordsetPtr own;
    auto onError = [&](const ErrorInfo& e) {
        return lookupError(e, lostConnectionInStatement(),
                           [&] { return RecoverInStatement(RecoveryKind::B, counter); });
    };
    Routine("ExisteEnTabla", onError)
        .run({
            {"statement",
             [&] {
                 statement =
                     SS_TSinonimos(existsInTableStatement(Tabla, ValorBuscado, Campo, Tipodato, Condicion));
             }},
            {"read",
             [&] {
                 if (LRCS) {
                     if (!*LRCS) *LRCS = Recordset::create();
                     RecordsetPtr& rs = *LRCS;
                     // A caller's recordset must be closed before it can be opened again.
                     if (rs->state() != kStateClosed) rs->close();
                     // SoloLectura forces a forward-only, read-only cursor; otherwise the
                     // recordset keeps its own cursor and lock types.
                     if (SoloLectura)
                         rs->open(statement, gCnn(), kOpenForwardOnly, kLockReadOnly, -1);
                     else
                         rs->open(statement, gCnn(), rs->cursorType, rs->lockType, -1);
                     // bof() right after the open means no row was found.
                     result = !rs->bof();
                 } else {
                     own = Recordset::create();
                     own->open(ORACLE_Dicc(statement), gCnn(), kOpenForwardOnly, kLockReadOnly, -1);
                     result = !own->bof();
                     own->close();
                     own.reset();
                 }
             }},
        });
    return result;
}

// Same test as ExisteEnTabla, but the statement is sent without SS_TSinonimos or ORACLE_Dicc.
bool DB_Dll::ExisteEnTablaST(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                             RecordsetPtr* LRCS, const Variant& Tipodato, const std::string& Condicion,
                             bool SoloLectura) {
    bool result = false;
    int counter = 0;
    std::string statement;
    auto onError = [&](const ErrorInfo& e) {
        return lookupError(e, lostConnectionInStatement(),
                           [&] { return RecoverInStatement(RecoveryKind::B, counter); });
    };
    // This lookup reads through the main connection, whichever instance it is called on.
    const ConnectionPtr& conn = main_.gCnn();
    Routine("ExisteEnTablaST", onError)
        .run({
            {"statement",
             [&] { statement = existsInTableSTStatement(Tabla, ValorBuscado, Campo, Tipodato, Condicion); }},
            {"read",
             [&] {
                 RecordsetPtr own;
                 // Without LRCS a local recordset is used; it is always read forward-only and
                 // closed before returning.
                 RecordsetPtr& rs = LRCS ? *LRCS : own;
                 if (!rs) rs = Recordset::create();
                 if (rs->state() != kStateClosed) rs->close();
                 if (SoloLectura || !LRCS)
                     rs->open(statement, conn, kOpenForwardOnly, kLockReadOnly, -1);
                 else
                     rs->open(statement, conn, rs->cursorType, rs->lockType, -1);
                 result = !rs->bof();
                 if (!LRCS) rs->close();
             }},
        });
    return result;
}

// Reads one column of the first matching row as text, in two Routines: statement and open, then
// read and close. When the first routine does not complete, the result is an empty-string Variant
// if IgnoraError swallowed the error, else the still-empty result. A false gOpenFlag after the
// open gives an empty Variant without reading.
Variant DB_Dll::DatosTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& CampoDevuelto,
                           const std::string& Campo, Variant& Tipodato, const std::string& Condicion, bool UsaTrim,
                           bool IgnoraError) {
    Variant result;
    int counter = 0;
    std::string statement;
    RecordsetPtr rs;
    bool ignored = false;
    auto onError = [&](const ErrorInfo& e) {
        // IgnoraError leaves on any error with no recovery and no dialog, and ignored then turns
        // the result into an empty string.
        if (IgnoraError) {
            ignored = true;
            return StepAnswer::Leave;
        }
        return lookupError(e, lostConnectionInStatement(),
                           [&] { return RecoverInStatement(RecoveryKind::A, counter); });
    };
    // Every exit closes a recordset that is still open.
    auto finish = [&](Variant value) {
        if (rs && rs->state() != kStateClosed) CierraRecordset(rs);
        return value;
    };
    if (!Routine("DatosTabla", onError)
             .run({{"statement",
                    [&] {
                        statement =
                            tableDataStatement(Tabla, ValorBuscado, Campo, Tipodato, Condicion, UsaTrim);
                    }},
                   {"open", [&] {
                        // With IgnoraError the open itself stays silent too: its error comes here.
                        openResultSet(statement, rs, nullptr, kOpenForwardOnly, kLockReadOnly, -1, true,
                                      !IgnoraError);
                    }}}))
        return finish(ignored ? Variant(std::string()) : result);
    if (!gOpenFlag) return finish(Variant());
    Routine("DatosTabla", onError)
        .run({
            {"read",
             [&] {
                 // No row gives an empty string, not an empty Variant. A null field is turned into
                 // text by nullSafeText.
                 if (!rs->bof())
                     result = Variant(outside::nullSafeText(rs->field(CampoDevuelto).value()));
                 else
                     result = Variant(std::string());
             }},
            {"close", [&] { CierraRecordset(rs); }},
        });
    return finish(ignored ? Variant(std::string()) : result);
}

// Reads MAYOR from maximumStatement's row, and no row gives an empty Variant. A Tipo equal to 7
// returns the raw field; any other Tipo, or none, returns the number parsed from its text. When
// the first pass needs the article-code rerun, the extended condition is written back through
// Condicion.
Variant DB_Dll::BuscaMaximo(const std::string& QueTabla, const std::string& QueCampo, const std::optional<Variant>& Tipo,
                            std::optional<std::string>* Condicion) {
    std::optional<std::string> condition = Condicion ? *Condicion : std::nullopt;
    // One re-run at most: the extended condition already leaves out the codes that start with "0".
    for (int run = 0; run < 2; ++run) {
        auto rs = Recordset::create();
        rs->open(maximumStatement(QueTabla, QueCampo, condition), gCnn(), kOpenForwardOnly, kLockReadOnly, -1);
        if (rs->bof()) {
            rs->close();
            return Variant();
        }
        rs->moveFirst();
        std::string mayor = outside::nullSafeText(rs->field("MAYOR").value());
        if (run == 0 && needsArticleCodeRerun(QueTabla, mayor)) {
            condition = articleCodeCondition(condition);
            if (Condicion) *Condicion = condition;
            rs->close();
            continue;
        }
        Variant raw = outside::nullSafe(rs->field("MAYOR").value());
        rs->close();
        if (Tipo && Tipo->toDouble() == 7 && !Tipo->isEmpty()) return raw;
        return Variant(numberFromText(mayor));
    }
    return Variant();
}

namespace {
// The number held by one column of the first row of a one-row read; empty when there is no row.
Variant firstRowNumber(const ConnectionPtr& conn, const std::string& statement, const std::string& column) {
    // The column's null-safe text goes through numberFromText. With no row the result stays an
    // empty Variant.
    auto rs = Recordset::create();
    rs->open(statement, conn, kOpenForwardOnly, kLockReadOnly, -1);
    Variant result;
    if (!rs->bof()) {
        rs->moveFirst();
        result = Variant(numberFromText(outside::nullSafeText(rs->field(column).value())));
    }
    rs->close();
    return result;
}
} // namespace

// The type argument is ignored, and only the MENOR column of the first row is read.
Variant DB_Dll::BuscaMinimo(const std::string& QueTabla, const std::string& QueCampo, const std::optional<Variant>&,
                            const std::optional<std::string>& Condicion) {
    return firstRowNumber(gCnn(), minimumStatement(QueTabla, QueCampo, Condicion), "MENOR");
}

Variant DB_Dll::BuscaUltimoCodigo(const std::string& QueTabla, const std::string& QueCampo, const Variant&,
                                  const std::string& Condicion) {
    // The type argument is ignored, and only the MAYOR column of the first row is read.
    return firstRowNumber(gCnn(), lastCodeStatement(QueTabla, QueCampo, Condicion), "MAYOR");
}

namespace {
// Walks a schema rowset looking for a name in one of its columns.
bool schemaHasName(const RecordsetPtr& rs, const std::string& column, const std::string& name) {
    // Names are compared trimmed and case-insensitively. The walk starts at the current row and
    // leaves the rowset on the match or at its end.
    if (rs->bof()) return false;
    const std::string wanted = trim(name);
    while (!rs->eof()) {
        if (outside::equalsIgnoreCase(trim(outside::nullSafeText(rs->field(column).value())), wanted)) return true;
        rs->moveNext();
    }
    return false;
}
} // namespace

// Lists tables through the schema rowset rather than a query. Errors go to the main instance's
// handling under the routine name VerificaCampos.
bool DB_Dll::ExisteTablaDB(const std::string& Tabla) {
    bool result = false;
    Routine("ExisteTablaDB", [&](const ErrorInfo& e) {
        // Schema errors are logged in the main connection's error log.
        return stepAnswerFor(main_.TratamientoErrores(e, std::nullopt, std::string("VerificaCampos")));
    }).run({{"readTables", [&] {
                 auto rs = gCnn()->openSchema(kSchemaTables);
                 result = schemaHasName(rs, "TABLE_NAME", Tabla);
                 rs->close();
             }}});
    return result;
}

// The Oracle shortcut answers true without reading, so VerCampoDB never adds a column when the
// main provider is Oracle.
bool DB_Dll::ExisteCampoDB(const std::string& Tabla, const std::string& Campo) {
    // Oracle schemas are not read: the main connection's provider decides, as for the whole program.
    if (containsIgnoreCase(main_.settings().gProveedor, "ORACLE")) return true;
    bool result = false;
    Routine("ExisteCampoDB", [&](const ErrorInfo& e) {
        // Schema errors are logged in the main connection's error log.
        return stepAnswerFor(main_.TratamientoErrores(e, std::nullopt, std::string("VerificaCampos")));
    }).run({{"readColumns", [&] {
                 // Restricts the column rowset to catalog gDBName and table Tabla; the empty
                 // Variants leave schema and column name unrestricted.
                 auto rs = gCnn()->openSchema(kSchemaColumns,
                                              {Variant(gDBName), Variant(), Variant(Tabla), Variant()});
                 result = schemaHasName(rs, "COLUMN_NAME", Campo);
                 rs->close();
             }}});
    return result;
}

bool DB_Dll::VerCampoDB(const std::string& Tabla, const std::string& Campo, bool Agregar, const std::string& Tipo,
                        bool PermiteNulos, const std::optional<std::string>& ValorDefault) {
    // Always returns true. A column is added only when the table exists, the column does not, and
    // Agregar is set.
    if (ExisteTablaDB(Tabla) && !ExisteCampoDB(Tabla, Campo) && Agregar)
        AddField(Tabla, Campo, Tipo, PermiteNulos, ValorDefault);
    return true;
}

void DB_Dll::AddField(const std::string& Tabla, const std::string& Campo, const std::string& Tipo, bool PermiteNulos,
                      const std::optional<std::string>& ValorDefault) {
    Routine("AddField", [&](const ErrorInfo& e) {
        // Schema errors are logged in the main connection's error log.
        return stepAnswerFor(main_.TratamientoErrores(e, std::nullopt, std::string("errAddField")));
    }).run({{"alterTable", [&] {
                 std::string statement = addFieldStatement(Tabla, Campo, Tipo, PermiteNulos, ValorDefault);
                 long n = 0;
                 // The ALTER runs through the statement runner like any other statement, and the
                 // affected count is discarded.
                 EjecutaConsultaSQL(statement, n);
             }}});
}

// ---------------------------------------------------------------- literals and errors

std::string DB_Dll::SQLValue(const Variant& valor, const std::string& Tipo) { return data::SQLValue(valor, Tipo); }

std::string DB_Dll::SQLValue2(const Variant& valor, const std::string& Tipo) { return data::SQLValue2(valor, Tipo); }

int DB_Dll::TratamientoErrores(const ErrorInfo& CodErr, std::optional<int> Botones,
                               const std::optional<std::string>& Rutina) {
    // Logs to the data-access log path derived from gLogErr.
    return reportError(ErrorReporter::DataAccess, CodErr, Botones, Rutina, dataAccessLogPath(gLogErr));
}

// ---------------------------------------------------------------- the two instances

namespace {
// Members are built in declaration order, so principal exists before statistics is constructed
// from it.
struct ProcessInstances {
    DB_Dll principal;
    // The statistics connection reports through the main one (see the constructor).
    DB_Dll statistics{principal};
};
// The static slot lasts for the process: resetDataAccess empties it, and the next call to
// instances() builds a new pair.
std::unique_ptr<ProcessInstances>& instancesSlot() {
    static std::unique_ptr<ProcessInstances> p;
    return p;
}
ProcessInstances& instances() {
    auto& p = instancesSlot();
    if (!p) p = std::make_unique<ProcessInstances>();
    return *p;
}
} // namespace

DB_Dll& DbPrincipal() { return instances().principal; }

DB_Dll& DbEstadisticas() { return instances().statistics; }

// Closes both connections, principal first, before the pair is destroyed. With no instances it
// only resets the empty slot.
void resetDataAccess() {
    if (auto& p = instancesSlot()) {
        p->principal.release();
        p->statistics.release();
    }
    instancesSlot().reset();
}

} // namespace ocnp::data

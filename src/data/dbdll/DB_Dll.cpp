#include "data/dbdll/DB_Dll.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Process.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "data/dbdll/ErrorLog.h"
#include "data/dbdll/LookupStatements.h"
#include "data/dbdll/OracleDialect.h"
#include "data/dbdll/ScriptText.h"
#include "data/dbdll/SqlLiterals.h"
#include "outside/Utility.h"

#include <cmath>

namespace ocnp::data {

namespace {
const char* const CR = "\r";
const char* const CRLF = "\r\n";

using outside::containsIgnoreCase;
using outside::trim;

// The entry placed on the error list when a statement fails without the provider saying why
// (a closed connection, a statement the translator cannot read): callers learn of failures only
// through that list.
ErrorRecord recordFor(const ErrorInfo& e) {
    ErrorRecord r;
    r.number = e.number;
    r.description = e.description;
    r.source = e.source;
    return r;
}
} // namespace

// ---------------------------------------------------------------- state

const ConnectionPtr& DB_Dll::gCnn() {
    if (!cnn_) cnn_ = Connection::create();
    return cnn_;
}

void DB_Dll::release() {
    if (cnn_ && cnn_->state() == kStateOpen) {
        catchAll([&] { cnn_->close(); });
    }
    cnn_.reset();
}

// ---------------------------------------------------------------- opening

std::string DB_Dll::BuildServerConnectionString() {
    if (gServidor.find('#') != std::string::npos) {
        gConnString = "Provider=OraOLEDB.Oracle.1;Data Source=" + gDBName + ";User Id=" + gUsuario +
                      ";Password=" + gUserPassWord + ";";
        return gConnString;
    }
    std::string s = "PROVIDER=" + pSQLOLEDB() + ";";
    s += "Server=" + gServidor + ";";
    s += "Database =" + gDBName + ";";
    s += "UId=" + gUsuario + ";";
    s += "Pwd=" + gUserPassWord + ";";
    if (!containsIgnoreCase(s, "Connect Timeout=")) s += "Connect Timeout=5;";
    s += gExtended;
    gConnString = s;
    return gConnString;
}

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
        if (dlg.CboPlataformaDB > 0) {
            gProveedor = "OraOLEDB.Oracle.1";
            if (gServidor.find('#') == std::string::npos) gServidor += "#";
        } else {
            gProveedor = DbPrincipal().pSQLOLEDB();
        }
    } else {
        gOpenFlag = false;
    }
    return gOpenFlag;
}

namespace {
std::string connectionFailureText(const ErrorRecord& r) {
    std::string t = " Estado de Sql: " + r.sqlState + CR;
    t += "Numero de Error: " + std::to_string(r.number) + CR;
    t += "Descripcion: " + r.description + CR;
    t += "Codigo Nativo: " + std::to_string(r.nativeError) + CR + CRLF;
    t += "Nombre de Proceso: " + AppPaths::exeName() + CR + CRLF + CRLF;
    t += std::string("1. Verifique el Usuario, contraseña y base de datos") + CRLF;
    t += "2. Verifique el nombre del servidor, quizas necesite agregarle el nombre de la instancia, por ejemplo : " +
         DbPrincipal().gServidor + "\\DOROVAV" + CRLF;
    t += "3. Verifique si el inicio de sesion para el usuario " + DbPrincipal().gUsuario + " existe" + CRLF + CRLF +
         CRLF;
    t += " - Desea Intentarlo Nuevamente??? ";
    return t;
}
} // namespace

void DB_Dll::OpenServerADODB(bool PideParametrosSQL, long lCursor, const std::string& ConnString, bool ValidaAdmin,
                             bool MuestraError) {
    bool retried = false;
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
        reopen = false;
        Routine opening("OpenServerADODB", [&](const ErrorInfo& e) {
            auto& errs = gCnn()->errors();
            bool objectOpenOnce = e.number == err::kObjectOpen && !retried;
            if (!MuestraError || errs.empty()) {
                if (objectOpenOnce) {
                    retried = true;
                    catchAll([&] { gCnn()->close(); });
                    return StepAnswer::Retry;
                }
                if (!MuestraError) {
                    gOpenFlag = false;
                    return StepAnswer::Leave;
                }
                currentOperator().messageBox(e.description, kOkOnly, AppPaths::exeName());
                // The open is reported as what it is: a connection that did not open is not an open one.
                gOpenFlag = isOpen();
                return StepAnswer::Leave;
            }
            int answer = currentOperator().messageBox(connectionFailureText(errs.item(0)), kYesNo | kCritical,
                                                      " Error de Conexion a Base de Datos");
            if (answer != kYes) {
                gOpenFlag = false;
                return StepAnswer::Leave;
            }
            errs.clear();
            // The access dialog may be the one whose action started this open: it must not stay under
            // the new one (where its buttons could start another open).
            currentOperator().hideDialog(AccessDialogModel::kName);
            if (!accessDialogStep()) return StepAnswer::Leave;
            BuildServerConnectionString();
            // New connection values: the open itself runs again with them.
            if (gCnn()->state() == kStateOpen) catchAll([&] { gCnn()->close(); });
            reopen = true;
            return StepAnswer::Leave;
        });
        opening.run([&] {
            opening.step("open", [&] {
                auto& c = gCnn();
                c->connectionTimeout = 3;
                c->cursorLocation = static_cast<int>(lCursor);
                c->open(gConnString, "", "", -1);
            });
            if (!ValidaAdmin) {
                gEsAdmin = true;
                return;
            }
            if (trim(gDBName).empty()) return;
            bool tableExists = false;
            opening.step("probe", [&] {
                gCnn()->setDefaultDatabase(gDBName);
                tableExists = DbPrincipal().ExisteTablaDB("TA_USUARIOS");
            });
            if (!tableExists) return;
            opening.step("readMark", [&] {
                if (!MuestraError) {
                    gEsAdmin = true;
                    return;
                }
                Variant type(8);
                Variant mark = DatosTabla("ta_usuarios", session().UsuarioIngresado, "Administrador",
                                          "nombre", type, "", true, false);
                // A bit column reads as a Boolean, whose text is not a number: true counts as 1.
                const std::string text = mark.toString();
                gEsAdmin = leadingNumber(text) == 1.0 || text == Variant(true).toString();
            });
        });
    }
}

void DB_Dll::OpenLocalADODB(const std::string& ConnString, const std::string& CadenaID, const std::string& CadenaPWD) {
    std::string passwordFragment;
    for (;;) {
        if (trim(gDBName).empty()) {
            auto chosen = currentOperator().openFileDialog("Buscar Base de Datos", "Base de Datos de Microsoft Access |*.MDB");
            if (!chosen) return;
            gDBName = *chosen;
        }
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
                         if (state == "3024" || state == "3044" || state == "3051") {
                             gDBName.clear(); // pick the file again
                             again = true;
                             return;
                         }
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
                         currentOperator().messageBox(std::to_string(e.number) + "  " + e.description,
                                                      kCritical, AppPaths::exeName());
                         gOpenFlag = false;
                     })) {
            gConnString = cs;
            gOpenFlag = true;
            return;
        }
        if (!again) return;
    }
}

// ---------------------------------------------------------------- statements

bool DB_Dll::lostConnectionInStatement() const {
    DB_Dll& main = DbPrincipal();
    if (!main.cnn_) return false;
    const auto& errs = main.cnn_->errors();
    return !errs.empty() && errs.item(0).nativeError == err::kNativeNetwork;
}

namespace {
// After a statement that ran: a list holding only the server's truncation notice (one or two entries)
// is cleared, unless the statement is transaction control.
void clearTruncationNotice(bool transaction) {
    auto& errs = DbPrincipal().gCnn()->errors();
    if ((errs.count() == 1 || errs.count() == 2) && !transaction && errs.item(0).nativeError == err::kNativeTruncation)
        errs.clear();
}
} // namespace

void DB_Dll::EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS) {
    SentenciaSQL = prepareStatement(SentenciaSQL, [this](const std::string& s) { return SS_TSinonimos(s); });
    int counter = 0;
    const bool transaction = containsIgnoreCase(SentenciaSQL, "TRANS");
    Routine("EjecutaConsultaSQL", [&](const ErrorInfo& e) {
        auto& errs = DbPrincipal().gCnn()->errors();
        if (errs.empty()) errs.add(recordFor(e));
        if (!transaction) {
            if (errs.item(0).nativeError == err::kNativeNetwork) {
                const std::vector<ErrorRecord> lost(errs.begin(), errs.end());
                if (RecoverInStatement(RecoveryKind::A, counter)) return StepAnswer::Retry;
                // A reconnection clears the list; the caller must still learn that the statement
                // did not run.
                auto& now = DbPrincipal().gCnn()->errors();
                if (now.empty()) now.assign(lost);
                return StepAnswer::Leave;
            }
            if (errs.item(0).nativeError == err::kNativeTruncation) errs.clear();
        }
        return StepAnswer::Leave;
    }).run({{"execute", [&] {
                 if (usesOracleProvider(gCnn()->connectionString())) {
                     EjecutaScriptOracle(SentenciaSQL, RecordsAffected);
                 } else {
                     auto rs = gCnn()->execute(SentenciaSQL, RecordsAffected, -1);
                     if (LRCS) *LRCS = rs;
                 }
                 clearTruncationNotice(transaction);
             }}});
}

void DB_Dll::EjecutaScriptOracle(std::string& script, long& RecordsAffected) {
    forEachOracleAction(script, [&](const OracleAction& a) {
        switch (a.kind) {
        case OracleAction::Begin: gCnn()->beginTrans(); break;
        case OracleAction::Commit: gCnn()->commitTrans(); break;
        case OracleAction::Rollback: gCnn()->rollbackTrans(); break;
        case OracleAction::Execute: {
            long n = 0;
            gCnn()->execute(a.text, n, -1);
            if (n > 0) RecordsAffected += n;
            break;
        }
        }
    });
    std::vector<ErrorRecord> list(gCnn()->errors().begin(), gCnn()->errors().end());
    if (isOracleScriptNotice(list)) gCnn()->errors().clear();
}

void DB_Dll::EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS) {
    SentenciaSQL = prepareStatement(SentenciaSQL, [this](const std::string& s) { return SS_TSinonimos(s); });
    const bool transaction = containsIgnoreCase(SentenciaSQL, "TRANS");
    catchAll(
        [&] {
            if (usesOracleProvider(gCnn()->connectionString())) {
                EjecutaScriptOracle(SentenciaSQL, RecordsAffected);
                return;
            }
            if (!AsegurarConexion()) {
                currentOperator().messageBox(
                    "No hay conexión con el servidor. Intentá de nuevo en unos segundos.", kExclamation,
                    AppPaths::exeName());
                return;
            }
            auto rs = gCnn()->execute(SentenciaSQL, RecordsAffected, -1);
            if (LRCS) *LRCS = rs;
            clearTruncationNotice(transaction);
        },
        [&] {
            ErrorInfo e = currentError();
            auto& errs = DbPrincipal().gCnn()->errors();
            if (!errs.empty()) {
                if (!transaction && errs.item(0).nativeError == err::kNativeTruncation) errs.clear();
                return;
            }
            const bool quiet = e.number == err::kUnspecified || e.number == err::kCommandError ||
                               e.number == err::kMissingObject || e.number == err::kIntegrity;
            if (!quiet && !transaction)
                currentOperator().messageBox(e.description, kCritical, "Aviso al operador!!!");
            errs.add(recordFor(e));
        });
}

void DB_Dll::AbrirRecordset(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                            int CursorType, int LockType, long Options, bool ConvOracle) {
    openResultSet(SentenciaSQL, LRCS, std::move(Conexionactiva), CursorType, LockType, Options, ConvOracle,
                  true);
}

void DB_Dll::openResultSet(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                           int CursorType, int LockType, long Options, bool ConvOracle, bool reportErrors) {
    // The caller always gets a result set back, closed when the open fails, so that its next read
    // raises "object closed" instead of touching nothing.
    if (!LRCS) LRCS = Recordset::create();
    CierraRecordset(LRCS);
    SentenciaSQL = SS_TSinonimos(SentenciaSQL);
    std::string source;
    auto onError = [&](const ErrorInfo& e) {
        // The operator abandoned the statement from the progress display: nothing to ask.
        const ConnectionPtr& used = Conexionactiva ? Conexionactiva : gCnn();
        if (used && !used->errors().empty() && used->errors().item(0).sqlState == kSqlStateCancelled)
            return StepAnswer::Leave;
        int outcome = ControlaPerdidaConexion(e.number, openAttempts_, "AbrirRecordset");
        if (outcome == 1) return StepAnswer::Retry;
        if (outcome == 2) endProcess(kExitClosedByOperator);
        // A caller that treats the error itself gets it as it was raised (the handler runs inside the
        // catch block of the failed step).
        if (!reportErrors) throw;
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, "AbrirRecordset"));
    };
    Routine("AbrirRecordset", onError)
        .run({
            {"ensureConnection",
             [&] {
                 if (!AsegurarConexion())
                     throw DbException(err::kNoConnection, "No hay conexión con la base de datos.", "DB_Dll");
             }},
            {"oracleDictionary",
             [&] {
                 if (ConvOracle && usesOracleProvider(gCnn()->connectionString()))
                     source = ORACLE_Dicc(SentenciaSQL);
                 else
                     source = SentenciaSQL;
             }},
            {"open",
             [&] {
                 LRCS->open(source, Conexionactiva ? Conexionactiva : gCnn(), CursorType, LockType, Options);
             }},
            {"processEvents", [&] { currentOperator().processEvents(); }},
        });
}

void DB_Dll::CierraRecordset(RecordsetPtr& LrcsTemp) {
    if (!LrcsTemp) return;
    Routine("CierraRecordset", [&](const ErrorInfo& e) {
        if (e.number == err::kIllegalOperation) {
            catchAll([&] { LrcsTemp->cancelUpdate(); });
            catchAll([&] {
                if (LrcsTemp->state() != kStateClosed) LrcsTemp->close();
            });
            return StepAnswer::Leave;
        }
        return stepAnswerFor(TratamientoErrores(e, std::nullopt, std::string("CierraRecordset")));
    }).run({{"close", [&] {
                 if (LrcsTemp->state() != kStateClosed) LrcsTemp->close();
             }}});
}

// ---------------------------------------------------------------- connection loss

bool DB_Dll::ReintentaConectar() {
    gOpenFlag = false;
    catchAll(
        [&] {
            std::string cs = gConnString;
            if (cnn_) {
                catchAll([&] {
                    if (cnn_->state() != kStateClosed) cnn_->close();
                });
            }
            if (cs.empty() && cnn_) cs = cnn_->connectionString();
            if (cs.empty()) return;
            if (!containsIgnoreCase(cs, "Connect Timeout=")) cs += ";Connect Timeout=5";
            auto& c = gCnn();
            c->connectionTimeout = 5;
            c->commandTimeout = 10;
            c->open(cs, "", "", -1);
            gOpenFlag = c->state() == kStateOpen;
        },
        [&] { gOpenFlag = false; });
    return gOpenFlag;
}

bool DB_Dll::AsegurarConexion() {
    bool open = false;
    Routine("AsegurarConexion", [&](const ErrorInfo& e) {
        int outcome = ControlaPerdidaConexion(e.number, checkAttempts_, "AsegurarConexion");
        if (outcome == 1) return StepAnswer::Retry;
        if (outcome == 2) endProcess(kExitClosedByOperator);
        if (outside::errorDialog(e, kAbortRetryIgnore | kCritical, "AsegurarConexion") == kRetry)
            return StepAnswer::Retry;
        return StepAnswer::Leave;
    }).run({{"open", [&] {
                 auto& c = gCnn();
                 if (c->state() != kStateOpen) c->open(gConnString, "", "", -1);
                 gOpenFlag = c->state() == kStateOpen;
                 open = gOpenFlag;
             }}});
    return open;
}

int DB_Dll::ControlaPerdidaConexion(long errorNumber, int& counter, const std::string& routine) {
    if (errorNumber != err::kUnspecified && errorNumber != err::kInvalidConnection &&
        errorNumber != err::kObjectClosed)
        return 0;
    if (counter < 2) {
        ++counter;
        if (ReintentaConectar()) {
            counter = 0;
            return 1;
        }
    }
    if (questionOnScreen_) return 0;
    questionOnScreen_ = true;
    int answer = kNo;
    // The question is off the screen again whatever happens while it is asked.
    cleanUpOnError(
        [&] {
            catchAll([&] {
                answer = currentOperator().messageBox("SE PERDIÓ LA CONEXION CON EL SERVIDOR. (" +
                                                          DbPrincipal().gServidor + ") " + CRLF + CRLF +
                                                          "¿Querés que intentemos reconectar (Sí) " + CRLF +
                                                          "o cerrar la aplicación (No)?",
                                                      kYesNo | kCritical, "Conexión a la base de datos");
            });
        },
        [&] { questionOnScreen_ = false; });
    questionOnScreen_ = false;
    if (answer == kYes && EsperaReconexion(10, routine)) {
        counter = 0;
        return 1;
    }
    return 2;
}

bool DB_Dll::EsperaReconexion(int attempts, const std::string& routine) {
    std::unique_ptr<ReconnectView> view;
    catchAll([&] { view = currentOperator().createReconnectView(); });
    if (!view) view = std::make_unique<HeadlessReconnectView>();
    auto events = [] { catchAll([] { currentOperator().processEvents(); }); };
    bool result = false;
    int n = attempts;
    for (;;) {
        view->Cancelar = false;
        view->Reintentar = false;
        catchAll([&] {
            view->setMessage(std::string("Intentando reconectar con el servidor...") + CRLF + routine);
            view->setProgress(0);
            view->show();
        });
        events();
        for (int i = 1; i <= n; ++i) {
            if (view->Cancelar || view->Reintentar) break;
            catchAll([&] {
                view->setProgress(static_cast<int>(std::lround(i * 100.0 / n)));
                view->setRetryEnabled(i == n);
            });
            events();
            if (ReintentaConectar()) {
                result = true;
                break;
            }
            // Half a second between attempts, in slices, so that the window's buttons answer during it.
            for (int waited = 0; waited < 500; waited += 50) {
                clock().sleepMs(50);
                events();
            }
        }
        if (view->Cancelar) return result;
        if (!gOpenFlag) {
            n = 10;
            catchAll([&] { view->setProgress(0); });
            continue;
        }
        return result;
    }
}

bool DB_Dll::RecoverInStatement(RecoveryKind kind, int& counter) {
    if (ReintentaConectar()) {
        ++counter;
        return counter < 3;
    }
    DB_Dll& main = DbPrincipal();
    const std::string question = std::string(CRLF) + CRLF + CRLF + "Se perdio la conexion con la base de datos " +
                                 main.gDBName + CRLF + " Servidor " + main.gServidor + CRLF + CRLF +
                                 "Elija SI para reintentar conectarse" + CRLF + "Elija NO para cerrar la aplicacion" +
                                 CRLF + CRLF + CRLF;
    for (;;) {
        if (ReintentaConectar()) {
            if (kind == RecoveryKind::A) return true;
            ++counter;
            return counter < 3;
        }
        if (kind == RecoveryKind::A) {
            ++counter;
            if (counter < 3) continue;
        }
        if (currentOperator().messageBox(question, kYesNo | kCritical, "AVISO AL OPERADOR") == kYes) continue;
        endProcess(kExitClosedByOperator);
    }
}

// ---------------------------------------------------------------- dialects

std::string DB_Dll::ORACLE_Dicc(const std::string& valor) {
    return data::ORACLE_Dicc(valor, usesOracleProvider(gConnString));
}

std::string DB_Dll::SS_TSinonimos(const std::string& sql) {
    return data::SS_TSinonimos(sql, gEsAdmin, session().SS_CONFIDENCIALIDAD, AppPaths::exeName());
}

// ---------------------------------------------------------------- lookups

namespace {
// The error handling the lookups share: a lost connection goes to the in-statement recovery, other
// errors (and a recovery that gives up) to the "Aviso al Operador" question.
template <class Recover>
StepAnswer lookupError(const ErrorInfo& e, bool lostConnection, Recover&& recover) {
    if (lostConnection && recover()) return StepAnswer::Retry;
    int answer = currentOperator().messageBox(e.description, kAbortRetryIgnore | kCritical, "Aviso al Operador");
    return stepAnswerFor(answer);
}
} // namespace

bool DB_Dll::ExisteEnTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                           RecordsetPtr* LRCS, const Variant& Tipodato, const std::string& Condicion,
                           bool SoloLectura) {
    bool result = false;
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
                     if (rs->state() != kStateClosed) rs->close();
                     if (SoloLectura)
                         rs->open(statement, gCnn(), kOpenForwardOnly, kLockReadOnly, -1);
                     else
                         rs->open(statement, gCnn(), rs->cursorType, rs->lockType, -1);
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
    const ConnectionPtr& conn = DbPrincipal().gCnn();
    Routine("ExisteEnTablaST", onError)
        .run({
            {"statement",
             [&] { statement = existsInTableSTStatement(Tabla, ValorBuscado, Campo, Tipodato, Condicion); }},
            {"read",
             [&] {
                 RecordsetPtr own;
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

Variant DB_Dll::DatosTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& CampoDevuelto,
                           const std::string& Campo, Variant& Tipodato, const std::string& Condicion, bool UsaTrim,
                           bool IgnoraError) {
    Variant result;
    int counter = 0;
    std::string statement;
    RecordsetPtr rs;
    bool ignored = false;
    auto onError = [&](const ErrorInfo& e) {
        if (IgnoraError) {
            ignored = true;
            return StepAnswer::Leave;
        }
        return lookupError(e, lostConnectionInStatement(),
                           [&] { return RecoverInStatement(RecoveryKind::A, counter); });
    };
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
                 if (!rs->bof())
                     result = Variant(outside::nullSafeText(rs->field(CampoDevuelto).value()));
                 else
                     result = Variant(std::string());
             }},
            {"close", [&] { CierraRecordset(rs); }},
        });
    return finish(ignored ? Variant(std::string()) : result);
}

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

Variant DB_Dll::BuscaMinimo(const std::string& QueTabla, const std::string& QueCampo, const std::optional<Variant>&,
                            const std::optional<std::string>& Condicion) {
    return firstRowNumber(gCnn(), minimumStatement(QueTabla, QueCampo, Condicion), "MENOR");
}

Variant DB_Dll::BuscaUltimoCodigo(const std::string& QueTabla, const std::string& QueCampo, const Variant&,
                                  const std::string& Condicion) {
    return firstRowNumber(gCnn(), lastCodeStatement(QueTabla, QueCampo, Condicion), "MAYOR");
}

namespace {
// Walks a schema rowset looking for a name in one of its columns.
bool schemaHasName(const RecordsetPtr& rs, const std::string& column, const std::string& name) {
    if (rs->bof()) return false;
    const std::string wanted = trim(name);
    while (!rs->eof()) {
        if (outside::equalsIgnoreCase(trim(outside::nullSafeText(rs->field(column).value())), wanted)) return true;
        rs->moveNext();
    }
    return false;
}
} // namespace

bool DB_Dll::ExisteTablaDB(const std::string& Tabla) {
    bool result = false;
    Routine("ExisteTablaDB", [&](const ErrorInfo& e) {
        return stepAnswerFor(
            DbPrincipal().TratamientoErrores(e, std::nullopt, std::string("VerificaCampos")));
    }).run({{"readTables", [&] {
                 auto rs = gCnn()->openSchema(kSchemaTables);
                 result = schemaHasName(rs, "TABLE_NAME", Tabla);
                 rs->close();
             }}});
    return result;
}

bool DB_Dll::ExisteCampoDB(const std::string& Tabla, const std::string& Campo) {
    if (containsIgnoreCase(DbPrincipal().gProveedor, "ORACLE")) return true;
    bool result = false;
    Routine("ExisteCampoDB", [&](const ErrorInfo& e) {
        return stepAnswerFor(
            DbPrincipal().TratamientoErrores(e, std::nullopt, std::string("VerificaCampos")));
    }).run({{"readColumns", [&] {
                 auto rs = gCnn()->openSchema(kSchemaColumns,
                                              {Variant(gDBName), Variant(), Variant(Tabla), Variant()});
                 result = schemaHasName(rs, "COLUMN_NAME", Campo);
                 rs->close();
             }}});
    return result;
}

bool DB_Dll::VerCampoDB(const std::string& Tabla, const std::string& Campo, bool Agregar, const std::string& Tipo,
                        bool PermiteNulos, const std::optional<std::string>& ValorDefault) {
    if (ExisteTablaDB(Tabla) && !ExisteCampoDB(Tabla, Campo) && Agregar)
        AddField(Tabla, Campo, Tipo, PermiteNulos, ValorDefault);
    return true;
}

void DB_Dll::AddField(const std::string& Tabla, const std::string& Campo, const std::string& Tipo, bool PermiteNulos,
                      const std::optional<std::string>& ValorDefault) {
    Routine("AddField", [&](const ErrorInfo& e) {
        return stepAnswerFor(DbPrincipal().TratamientoErrores(e, std::nullopt, std::string("errAddField")));
    }).run({{"alterTable", [&] {
                 std::string statement = addFieldStatement(Tabla, Campo, Tipo, PermiteNulos, ValorDefault);
                 long n = 0;
                 EjecutaConsultaSQL(statement, n);
             }}});
}

// ---------------------------------------------------------------- literals and errors

std::string DB_Dll::SQLValue(const Variant& valor, const std::string& Tipo) { return data::SQLValue(valor, Tipo); }

std::string DB_Dll::SQLValue2(const Variant& valor, const std::string& Tipo) { return data::SQLValue2(valor, Tipo); }

int DB_Dll::TratamientoErrores(const ErrorInfo& CodErr, std::optional<int> Botones,
                               const std::optional<std::string>& Rutina) {
    return reportError(ErrorReporter::DataAccess, CodErr, Botones, Rutina,
                       dataAccessLogPath(gLogErr, AppPaths::appDir()));
}

// ---------------------------------------------------------------- the two instances

namespace {
std::unique_ptr<DB_Dll>& principalSlot() {
    static std::unique_ptr<DB_Dll> p;
    return p;
}
std::unique_ptr<DB_Dll>& statisticsSlot() {
    static std::unique_ptr<DB_Dll> p;
    return p;
}
} // namespace

DB_Dll& DbPrincipal() {
    auto& p = principalSlot();
    if (!p) p = std::make_unique<DB_Dll>();
    return *p;
}

DB_Dll& DbEstadisticas() {
    auto& p = statisticsSlot();
    if (!p) p = std::make_unique<DB_Dll>();
    return *p;
}

void resetDataAccess() {
    if (principalSlot()) principalSlot()->release();
    if (statisticsSlot()) statisticsSlot()->release();
    principalSlot().reset();
    statisticsSlot().reset();
}

} // namespace ocnp::data

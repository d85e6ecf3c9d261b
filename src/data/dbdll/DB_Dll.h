#pragma once
// The data-access class: one instance per connection. It is the front the program names; the connection
// settings, the statement runner and the reconnection policy it owns do the work, and the lookups,
// schema checks and error reports are its own.
#include "base/Operator.h"
#include "base/Variant.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "data/dbdll/ConnectionSettings.h"
#include "data/dbdll/ConnectionSlot.h"
#include "data/dbdll/ReconnectionPolicy.h"
#include "data/dbdll/StatementRunner.h"

#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {

// The connection settings are a base only so that the opening routines read them by their property names;
// callers reach them through settings().
class DB_Dll : private ConnectionSettings {
public:
    // The main connection: it reports to itself.
    DB_Dll();
    // A further connection that reports through `main`: its statement failures go to main's error list,
    // its lost-connection questions name main's server, its schema errors go to main's error log, and
    // its admin probe and ExisteEnTablaST read through main's connection. `main` must outlive it.
    explicit DB_Dll(DB_Dll& main);
    DB_Dll(const DB_Dll&) = delete;
    DB_Dll& operator=(const DB_Dll&) = delete;

    // ---- state ----
    // The connection, created the first time anything touches it and never replaced by the opens.
    const ConnectionPtr& gCnn() { return cnn_.get(); }
    bool hasConnection() const { return cnn_.existing() != nullptr; }
    ConnectionSettings& settings() { return *this; }
    const ConnectionSettings& settings() const { return *this; }
    // Whether the last open or reconnection succeeded (the property gOpenFlag).
    bool openFlag() const { return gOpenFlag; }
    // Whether the session user is an administrator (the property gEsAdmin; the login sets it).
    bool isAdmin() const { return gEsAdmin; }
    void setAdmin(bool admin) { gEsAdmin = admin; }
    // Kept for the suite's other programs; unused here.
    RecordsetPtr glrcs;

    static std::string pSQLOLEDB() { return kSqlServerProvider; }
    // The Jet providers: kept for the suite's other programs; unused here.
    static std::string pJETOLEDB40() { return "Microsoft.Jet.OLEDB.4.0"; }
    static std::string pJETOLEDB35() { return "Microsoft.Jet.OLEDB.3.51"; }

    // ---- opening ----
    void OpenServerADODB(bool PideParametrosSQL, long lCursor, const std::string& ConnString, bool ValidaAdmin,
                         bool MuestraError);
    // Starts the login that OpenServerADODB without a connection string and without the access dialog
    // will make with the properties as they are now, so that its wait for the server overlaps other work;
    // that open takes it up (see Connection::openAhead). `firstRead`: the statement AbrirRecordset will
    // open first on this connection, read with the login. Nothing when the connection is open.
    void openServerAhead(const std::string& firstRead = "");
    // Kept for the suite's other programs; unused here.
    void OpenLocalADODB(const std::string& ConnString, const std::string& CadenaID, const std::string& CadenaPWD);
    // The SQL Server or Oracle connection string built from the properties (also stored in gConnString).
    std::string BuildServerConnectionString();
    bool isOpen() const { return cnn_.existing() && cnn_.existing()->state() == kStateOpen; }

    // ---- statements ----
    // Whether the statement ran; the connection's error list holds what the database said, except for a
    // truncation refusal, which the list drops (callers of the suite expect that) and the result keeps.
    StatementResult EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected,
                                       RecordsetPtr* LRCS = nullptr);
    // Kept for the suite's other programs; unused here.
    void EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS = nullptr);
    // Convenience for callers that do not need the rewritten statement back.
    StatementResult EjecutaConsultaSQL(const std::string& sentencia) {
        std::string s = sentencia;
        long n = 0;
        return EjecutaConsultaSQL(s, n);
    }
    void AbrirRecordset(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva = nullptr,
                        int CursorType = kOpenForwardOnly, int LockType = kLockReadOnly, long Options = -1,
                        bool ConvOracle = true);
    void AbrirRecordset(const std::string& sentencia, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva = nullptr,
                        int CursorType = kOpenForwardOnly, int LockType = kLockReadOnly, long Options = -1,
                        bool ConvOracle = true) {
        std::string s = sentencia;
        AbrirRecordset(s, LRCS, std::move(Conexionactiva), CursorType, LockType, Options, ConvOracle);
    }
    // AbrirRecordset whose error is raised to the caller instead of being shown (a lost connection is
    // still recovered first, as AbrirRecordset does).
    void openOrThrow(const std::string& sentencia, RecordsetPtr& LRCS) {
        std::string s = sentencia;
        openResultSet(s, LRCS, nullptr, kOpenForwardOnly, kLockReadOnly, -1, true, false);
    }
    // AbrirRecordset without its error treatment (see StatementRunner::openQuietly): for reading ahead,
    // where an error is reported later, through openAfterQuietFailure. `failure` (when given) gets the
    // error the open failed with.
    bool openQuietly(const std::string& sentencia, RecordsetPtr& LRCS, int CursorType = kOpenForwardOnly,
                     int LockType = kLockReadOnly, long Options = -1, bool ConvOracle = true,
                     std::exception_ptr* failure = nullptr) {
        return runner_.openQuietly(sentencia, LRCS, CursorType, LockType, Options, ConvOracle, failure);
    }
    // A query to go in the same request as the next statement, where that statement is a query too:
    // its answer then answers the statement after, when that is this same text (see
    // EngineConnection::readWithNext). A read that a step will make right after another costs no wait
    // of its own, and keeps its own error treatment: a failure met ahead is given to it then.
    void readWithNext(const std::string& sentencia) { runner_.readWithNext(sentencia); }
    // AbrirRecordset of a statement whose quiet open failed with `failure`: that error gets the usual
    // treatment (reconnection, the operator's Abort/Retry/Ignore) without the statement being run again
    // first; a Retry runs it again.
    void openAfterQuietFailure(const std::string& sentencia, RecordsetPtr& LRCS, std::exception_ptr failure,
                               int CursorType = kOpenForwardOnly, int LockType = kLockReadOnly,
                               long Options = -1, bool ConvOracle = true) {
        std::string s = sentencia;
        runner_.openResultSet(s, LRCS, nullptr, CursorType, LockType, Options, ConvOracle, true,
                              std::move(failure));
    }
    void CierraRecordset(RecordsetPtr& LrcsTemp) { runner_.CierraRecordset(LrcsTemp); }
    // Kept for the suite's other programs; unused here.
    void QConsulta(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) {}
    // Kept for the suite's other programs; unused here.
    void QGridConsulta(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) {}

    // ---- connection loss ----
    // Both kept for the suite's other programs; unused here (the statement runner calls the policy itself).
    bool AsegurarConexion() { return reconnection_.AsegurarConexion(); }
    bool ReintentaConectar() { return reconnection_.ReintentaConectar(); }
    // The seams the reconnection asks, waits and ends through (by default the ones installed at the time).
    void setReconnectionSeams(const ReconnectionPolicy::Seams& seams) { reconnection_.setSeams(seams); }

    // ---- dialects ----
    // Kept for the suite's other programs; unused here.
    std::string ORACLE_Dicc(const std::string& valor) const { return runner_.ORACLE_Dicc(valor); }
    std::string SS_TSinonimos(const std::string& sql);

    // ---- lookups and schema ----
    // Kept for the suite's other programs; unused here.
    bool ExisteEnTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                       RecordsetPtr* LRCS = nullptr, const Variant& Tipodato = Variant(8),
                       const std::string& Condicion = "", bool SoloLectura = true);
    // Kept for the suite's other programs; unused here.
    bool ExisteEnTablaST(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                         RecordsetPtr* LRCS = nullptr, const Variant& Tipodato = Variant(8),
                         const std::string& Condicion = "", bool SoloLectura = true);
    Variant DatosTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& CampoDevuelto,
                       const std::string& Campo, Variant& Tipodato, const std::string& Condicion = "",
                       bool UsaTrim = true, bool IgnoraError = false);
    // Kept for the suite's other programs; unused here.
    Variant BuscaMaximo(const std::string& QueTabla, const std::string& QueCampo,
                        const std::optional<Variant>& Tipo = std::nullopt, std::optional<std::string>* Condicion = nullptr);
    // Kept for the suite's other programs; unused here.
    Variant BuscaMinimo(const std::string& QueTabla, const std::string& QueCampo,
                        const std::optional<Variant>& Tipo = std::nullopt,
                        const std::optional<std::string>& Condicion = std::nullopt);
    // Kept for the suite's other programs; unused here.
    Variant BuscaUltimoCodigo(const std::string& QueTabla, const std::string& QueCampo, const Variant& Tipo,
                              const std::string& Condicion);
    bool ExisteTablaDB(const std::string& Tabla);
    // ExisteCampoDB, VerCampoDB and AddField: kept for the suite's other programs; unused here.
    bool ExisteCampoDB(const std::string& Tabla, const std::string& Campo);
    bool VerCampoDB(const std::string& Tabla, const std::string& Campo, bool Agregar, const std::string& Tipo,
                    bool PermiteNulos, const std::optional<std::string>& ValorDefault = std::nullopt);
    void AddField(const std::string& Tabla, const std::string& Campo, const std::string& Tipo, bool PermiteNulos,
                  const std::optional<std::string>& ValorDefault = std::nullopt);

    // ---- literals ----
    // Both kept for the suite's other programs; unused here (the program calls the free functions).
    std::string SQLValue(const Variant& valor, const std::string& Tipo);
    std::string SQLValue2(const Variant& valor, const std::string& Tipo);

    // ---- errors ----
    int TratamientoErrores(const ErrorInfo& CodErr, std::optional<int> Botones = std::nullopt,
                           const std::optional<std::string>& Rutina = std::nullopt);
    Variant ArchivoErrores() const { return Variant(gLogErr); }
    // Kept for the suite's other programs; unused here.
    void setArchivoErrores(const Variant& vNewValue) { gLogErr = vNewValue.toString(); }

    // Drops the connection object (the exit routine releases the instance this way).
    void release();

private:
    using RecoveryKind = ReconnectionPolicy::RecoveryKind;
    bool lostConnectionInStatement() const { return reconnection_.lostConnectionInStatement(); }
    bool RecoverInStatement(RecoveryKind kind, int& counter) { return reconnection_.RecoverInStatement(kind, counter); }
    bool accessDialogStep();
    void openResultSet(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                       int CursorType, int LockType, long Options, bool ConvOracle, bool reportErrors) {
        runner_.openResultSet(SentenciaSQL, LRCS, std::move(Conexionactiva), CursorType, LockType, Options,
                              ConvOracle, reportErrors);
    }

    DB_Dll& main_; // *this for the main connection
    bool gOpenFlag = false;
    bool gEsAdmin = false;
    std::string gLogErr;
    ConnectionSlot cnn_;
    ReconnectionPolicy reconnection_;
    StatementRunner runner_;
};

// The two process-wide instances, created together on first use: the main one and the statistics one,
// which reports through the main one. The program's entry point hands the main one down; only the
// system-error log (logSystemError, reached from the export's file writers) asks for it here.
DB_Dll& DbPrincipal();
DB_Dll& DbEstadisticas();
// Tests: start both afresh (references taken before no longer hold).
void resetDataAccess();

} // namespace ocnp::data

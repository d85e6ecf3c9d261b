#pragma once
// The data-access class: one instance per connection, with the session values the connection is built
// from, statement execution, lookups, schema checks and error reports.
#include "base/Operator.h"
#include "base/Variant.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"

#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {

class DB_Dll {
public:
    DB_Dll() = default;
    DB_Dll(const DB_Dll&) = delete;
    DB_Dll& operator=(const DB_Dll&) = delete;

    // ---- public state ----
    // The connection, created the first time anything touches it and never replaced by the opens.
    const ConnectionPtr& gCnn();
    bool hasConnection() const { return cnn_ != nullptr; }
    bool gOpenFlag = false;
    std::string gProveedor;
    std::string gServidor;
    std::string gDBName;
    std::string gUsuario;
    std::string gUserPassWord;
    bool gEsAdmin = false;
    std::string gConnString;
    std::string gExtended;
    Variant gIgnoraPassWord;
    std::string gLogErr;
    // Kept for callers of the class; nothing here reads them.
    RecordsetPtr glrcs;
    Variant gCursorLocation;
    std::string gDsn;
    bool ParametrosSQL = false;
    int gQDTimeOut = 0;

    static std::string pSQLOLEDB() { return "SQLOLEDB"; }
    static std::string pJETOLEDB40() { return "Microsoft.Jet.OLEDB.4.0"; }
    static std::string pJETOLEDB35() { return "Microsoft.Jet.OLEDB.3.51"; }

    // ---- opening ----
    void OpenServerADODB(bool PideParametrosSQL, long lCursor, const std::string& ConnString, bool ValidaAdmin,
                         bool MuestraError);
    void OpenLocalADODB(const std::string& ConnString, const std::string& CadenaID, const std::string& CadenaPWD);
    // The SQL Server or Oracle connection string built from the properties (also stored in gConnString).
    std::string BuildServerConnectionString();
    bool isOpen() const { return cnn_ && cnn_->state() == kStateOpen; }

    // ---- statements ----
    void EjecutaConsultaSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS = nullptr);
    void EjecutaConsultaRSQL(std::string& SentenciaSQL, long& RecordsAffected, RecordsetPtr* LRCS = nullptr);
    // Convenience for callers that do not need the rewritten statement back.
    void EjecutaConsultaSQL(const std::string& sentencia) {
        std::string s = sentencia;
        long n = 0;
        EjecutaConsultaSQL(s, n);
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
    void CierraRecordset(RecordsetPtr& LrcsTemp);
    void QConsulta(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) {}
    void QGridConsulta(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) {}

    // ---- connection loss ----
    bool AsegurarConexion();
    bool ReintentaConectar();

    // ---- dialects ----
    std::string ORACLE_Dicc(const std::string& valor);
    std::string SS_TSinonimos(const std::string& sql);

    // ---- lookups and schema ----
    bool ExisteEnTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                       RecordsetPtr* LRCS = nullptr, const Variant& Tipodato = Variant(8),
                       const std::string& Condicion = "", bool SoloLectura = true);
    bool ExisteEnTablaST(const std::string& Tabla, const std::string& ValorBuscado, const std::string& Campo,
                         RecordsetPtr* LRCS = nullptr, const Variant& Tipodato = Variant(8),
                         const std::string& Condicion = "", bool SoloLectura = true);
    Variant DatosTabla(const std::string& Tabla, const std::string& ValorBuscado, const std::string& CampoDevuelto,
                       const std::string& Campo, Variant& Tipodato, const std::string& Condicion = "",
                       bool UsaTrim = true, bool IgnoraError = false);
    Variant BuscaMaximo(const std::string& QueTabla, const std::string& QueCampo,
                        const std::optional<Variant>& Tipo = std::nullopt, std::optional<std::string>* Condicion = nullptr);
    Variant BuscaMinimo(const std::string& QueTabla, const std::string& QueCampo,
                        const std::optional<Variant>& Tipo = std::nullopt,
                        const std::optional<std::string>& Condicion = std::nullopt);
    Variant BuscaUltimoCodigo(const std::string& QueTabla, const std::string& QueCampo, const Variant& Tipo,
                              const std::string& Condicion);
    bool ExisteTablaDB(const std::string& Tabla);
    bool ExisteCampoDB(const std::string& Tabla, const std::string& Campo);
    bool VerCampoDB(const std::string& Tabla, const std::string& Campo, bool Agregar, const std::string& Tipo,
                    bool PermiteNulos, const std::optional<std::string>& ValorDefault = std::nullopt);
    void AddField(const std::string& Tabla, const std::string& Campo, const std::string& Tipo, bool PermiteNulos,
                  const std::optional<std::string>& ValorDefault = std::nullopt);

    // ---- literals ----
    std::string SQLValue(const Variant& valor, const std::string& Tipo);
    std::string SQLValue2(const Variant& valor, const std::string& Tipo);

    // ---- errors ----
    int TratamientoErrores(const ErrorInfo& CodErr, std::optional<int> Botones = std::nullopt,
                           const std::optional<std::string>& Rutina = std::nullopt);
    Variant ArchivoErrores() const { return Variant(gLogErr); }
    void setArchivoErrores(const Variant& vNewValue) { gLogErr = vNewValue.toString(); }

    // Drops the connection object (the exit routine releases the instance this way).
    void release();

private:
    int ControlaPerdidaConexion(long errorNumber, int& counter, const std::string& routine);
    bool EsperaReconexion(int attempts, const std::string& routine);
    bool lostConnectionInStatement() const;
    // In-statement recovery; returns true when the caller runs the failed step again.
    enum class RecoveryKind { A, B };
    bool RecoverInStatement(RecoveryKind kind, int& counter);
    bool accessDialogStep();
    // AbrirRecordset; with reportErrors false an error that is not a lost connection is raised to the
    // caller instead of being shown.
    void openResultSet(std::string& SentenciaSQL, RecordsetPtr& LRCS, ConnectionPtr Conexionactiva,
                       int CursorType, int LockType, long Options, bool ConvOracle, bool reportErrors);
    // The script runner of Oracle connections: one statement per call, transaction words mapped onto
    // the connection's own calls. Consumes the script.
    void EjecutaScriptOracle(std::string& script, long& RecordsAffected);

    ConnectionPtr cnn_;
    int openAttempts_ = 0;     // AbrirRecordset's silent reconnections since the last success
    int checkAttempts_ = 0;    // the same for AsegurarConexion
    bool questionOnScreen_ = false;
};

// The two process-wide instances, created on first use.
DB_Dll& DbPrincipal();
DB_Dll& DbEstadisticas();
// Tests: start both afresh.
void resetDataAccess();

} // namespace ocnp::data

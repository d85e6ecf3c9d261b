/*
 * Reads and writes keys of the configuration tables through DB_Dll, with an optional process-wide
 * cache of the company table. Cfg checks the cache first, then builds a SELECT; readKey runs it as
 * open, read and close steps under Routine. Writes go through writeKey, which opens an editable
 * recordset, adds, edits or deletes the key's row, and sets each field as its own error-ignoring
 * step; GrabaDfg then drops the key from the cache. Cache entries are keyed by table, group and
 * key in capitals, and CfgCachePrecargarConfiguracion fills them from the whole table.
 * CfgMasUsadas copies the start-up keys into the session, reading them in one statement when the
 * cache is off.
 */
#include "config/Config.h"

#include "base/Clock.h"
#include "base/Process.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "config/TimingLog.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "outside/Utility.h"

#include <map>
#include <optional>
#include <span>
#include <utility>

namespace ocnp::config {

using data::DB_Dll;
using data::RecordsetPtr;
using outside::equalsIgnoreCase;
using outside::trim;
using outside::upper;

namespace {

// Doubles single quotes so the text can sit inside an SQL literal: O'Neil becomes O''Neil.
std::string quoted(const std::string& v) { return outside::replaceAll(v, "'", "''"); }

// The default is written back into the session through the reference, so later callers see the
// same table name.
std::string& tableName() {
    std::string& t = session().TablaConfiguracion;
    if (trim(t).empty()) t = "TA_CONFIGURACION";
    return t;
}

// dict stays empty until entries() first creates it, which is why CfgCacheQuitar can return early.
// loaded means the whole table was read in; enabled decides whether Cfg uses the cache at all.
struct Cache {
    std::optional<std::map<std::string, std::pair<std::string, std::string>>> dict;
    bool loaded = false;
    bool enabled = false;
    auto& entries() {
        if (!dict) dict.emplace();
        return *dict;
    }
};
Cache& cache() {
    static Cache c;
    return c;
}

// The read both tables share; `statement` is already built.
std::string readKey(DB_Dll& db, std::string statement, const std::string& clave, std::string& valorAux,
                    const std::string& routine, bool retryAllowed) {
    std::string valor;
    RecordsetPtr rs;
    const std::string key = trim(clave);
    // For the two date keys the whole statement is capitalised, including the table name and the
    // key literal.
    if (equalsIgnoreCase(key, "[FECHA HASTA]") || equalsIgnoreCase(key, "[FECHA DESDE]")) statement = upper(statement);
    bool completed = Routine("readKey",
                             [&](const ErrorInfo& e) {
                                 // A Retry answer repeats the step only for CfgQD. Ignore moves on
                                 // to the next step, so a failed open still runs "read" with no
                                 // recordset and yields the missing-key blank.
                                 int answer = data::TratamientoErroresGeneral(e, std::nullopt, routine);
                                 if (answer == kRetry && retryAllowed) return StepAnswer::Retry;
                                 if (answer == kIgnore) return StepAnswer::Next;
                                 return StepAnswer::Leave;
                             })
                         .run({
                             {"open",
                              [&] {
                                  db.AbrirRecordset(statement, rs, nullptr, data::kOpenForwardOnly,
                                                    data::kLockReadOnly, -1, true);
                              }},
                             {"read",
                              [&] {
                                  // No recordset, or no row, reads as a missing key: a single
                                  // blank value and an empty aux.
                                  if (!rs || rs->bof()) {
                                      valor = " ";
                                      valorAux.clear();
                                  } else {
                                      valor = outside::nullSafeText(rs->field("Valor").value());
                                      valorAux = outside::nullSafeText(rs->field("ValorAux").value());
                                  }
                              }},
                             {"close", [&] { db.CierraRecordset(rs); }},
                         });
    // Routine left early, so the recordset is closed if it is still open and the result is ""
    // rather than the missing-key blank.
    if (!completed) {
        if (rs && rs->state() != data::kStateClosed) db.CierraRecordset(rs);
        return "";
    }
    // Any blank value for THEME, including the missing-key blank, reads as "1".
    if (equalsIgnoreCase(clave, "THEME") && trim(valor).empty()) valor = "1";
    return valor;
}

} // namespace

std::string Cfg(DB_Dll& db, const std::string& clave, std::string& valorAux, const std::string& grupo) {
    if (!db.isOpen()) return "";
    const std::string& table = tableName();
    std::string valor;
    // A cache hit fills both valor and valorAux and never touches the database.
    if (CfgCacheHabilitada() && CfgCacheLeer(clave, valor, valorAux, grupo)) return valor;
    std::string statement = "SELECT VALOR, valoraux FROM " + table + " with(nolock)  WHERE CLAVE = '" +
                            quoted(trim(clave)) + "'";
    // The group "DATOS", in any case, adds no group filter, so the key matches a row of any group.
    if (!equalsIgnoreCase(grupo, "DATOS")) {
        statement = "SELECT VALOR, valoraux FROM " + table + " with(nolock)  WHERE CLAVE = '" + quoted(trim(clave)) +
                    "' AND GRUPO ='" + quoted(grupo) + "'";
    }
    valor = readKey(db, statement, clave, valorAux, "Cfg", false);
    // The result is cached whether it came from a row or from a missing key.
    if (CfgCacheHabilitada()) CfgCacheGuardar(clave, valor, valorAux, grupo);
    return valor;
}

std::string Cfg(DB_Dll& db, const std::string& clave, const std::string& grupo) {
    std::string aux;
    return Cfg(db, clave, aux, grupo);
}

std::string cfgQDStatement(const std::string& clave) {
    return "SELECT VALOR, valoraux FROM TA_CONFIGURACION with(nolock)  WHERE CLAVE = '" + quoted(trim(clave)) + "'";
}

// Uses the fixed table name rather than the session's, with no group filter, no cache, and retries
// allowed.
std::string CfgQD(DB_Dll& stats, const std::string& clave, std::string& valorAux) {
    return readKey(stats, cfgQDStatement(clave), clave, valorAux, "CfgQD", true);
}

namespace {
void writeKey(DB_Dll& db, const std::string& statement, const std::string& clave, const Variant& valor,
              const std::string& valorAux, bool politicaNegocio, const std::string& grupo, bool trimValues,
              bool borrar, bool alwaysTrimAux) {
    RecordsetPtr rs;
    bool deleted = false;
    Routine::ignoringErrors("writeKey")
        .run({
            {"open",
             [&] {
                 // The recordset is opened on db.gCnn(), dynamic and with optimistic locking, so
                 // rows can be added, edited or deleted.
                 db.AbrirRecordset(statement, rs, db.gCnn(), data::kOpenDynamic, data::kLockOptimistic, -1,
                                   true);
             }},
            {"addOrDelete",
             [&] {
                 // No row means a new one is added, even when borrar is set; an existing row is
                 // edited in place unless borrar deletes it.
                 if (rs->bof()) {
                     rs->addNew();
                 } else if (borrar) {
                     rs->deleteRow();
                     deleted = true;
                 }
             }},
        });
    // After a delete there is no row left to write: the key is simply gone.
    if (!deleted && rs && rs->state() == data::kStateOpen) {
        // Each field is its own error-ignoring step, so one failing field does not stop the later
        // ones or the update.
        Routine::ignoringErrors("writeKey")
            .run({
                {"Grupo", [&] { rs->field("Grupo") = outside::nullSafe(Variant(grupo)); }},
                {"Clave", [&] { rs->field("Clave") = outside::nullSafe(Variant(upper(trim(clave)))); }},
                {"valor",
                 [&] {
                     Variant v = outside::nullSafe(valor);
                     if (trimValues) v = Variant(trim(v.toString()));
                     rs->field("valor") = v;
                 }},
                {"PoliticaNegocio", [&] { rs->field("PoliticaNegocio") = Variant(politicaNegocio); }},
                {"ValorAux",
                 [&] {
                     // An empty aux leaves the column as it is: the existing value, or the new
                     // row's default.
                     if (!valorAux.empty())
                         rs->field("ValorAux") =
                             Variant((trimValues || alwaysTrimAux) ? trim(valorAux) : valorAux);
                 }},
                {"update", [&] { rs->update(); }},
            });
    }
    // The close runs whether the earlier steps succeeded or not.
    Routine::ignoringErrors("writeKey").run({{"close", [&] { db.CierraRecordset(rs); }}});
}
} // namespace

void GrabaDfg(DB_Dll& db, const std::string& clave, const Variant& valor, const std::string& valorAux,
              bool politicaNegocio, const std::string& grupo, bool trimValues, bool borrar) {
    // The lookup quotes the key as given, while the written Clave column is trimmed and
    // capitalised.
    std::string statement = "SELECT * FROM " + tableName() + " with(nolock)  WHERE CLAVE = '" + quoted(clave) + "'";
    if (!equalsIgnoreCase(grupo, "DATOS")) statement += " AND GRUPO = '" + quoted(grupo) + "'";
    writeKey(db, statement, clave, valor, valorAux, politicaNegocio, grupo, trimValues, borrar, false);
    // Dropping the entry makes the next Cfg read the table again; a blank key clears the whole
    // cache.
    CfgCacheQuitar(clave, grupo);
}

void GrabaCfgQD(DB_Dll& stats, const std::string& clave, const Variant& valor, const std::string& valorAux,
                bool politicaNegocio, const std::string& grupo, bool trimValues) {
    std::string statement = "SELECT * FROM TA_CONFIGURACION with(nolock)  WHERE CLAVE = '" + quoted(clave) + "'";
    // Never deletes, always trims the aux, and leaves the cache untouched.
    writeKey(stats, statement, clave, valor, valorAux, politicaNegocio, grupo, trimValues, false, true);
}

// ---- cache ----

bool CfgCacheHabilitada() { return cache().enabled; }
void setCfgCacheEnabledForTests(bool enabled) { cache().enabled = enabled; }

// Example: table "ta_configuracion", group "Datos" and key " Theme " give
// "TA_CONFIGURACION|DATOS|THEME". Because the table name is part of the key, changing the
// session's table changes every key.
std::string CfgCacheClave(const std::string& clave, const std::string& grupo) {
    return upper(trim(tableName())) + "|" + upper(trim(grupo)) + "|" + upper(trim(clave));
}

void CfgCachePrecargarConfiguracion(DB_Dll& db, bool forzar) {
    if (!CfgCacheHabilitada() || !db.isOpen()) return;
    const std::string& table = tableName();
    Cache& c = cache();
    // Makes sure the dictionary exists even when the early return below is taken.
    c.entries();
    if (c.loaded && !forzar) return;
    double t = clock().secondsSinceMidnight();
    RecordsetPtr rs;
    catchAll(
        [&] {
            // The entries are cleared before reading, so a failure partway through leaves a
            // partial dictionary, and loaded is never set on that path.
            c.entries().clear();
            db.AbrirRecordset("SELECT CLAVE, GRUPO, VALOR, VALORAUX FROM " + table + " with(nolock)", rs);
            if (!rs || rs->state() != data::kStateOpen)
                throw RaisedError(data::err::kObjectClosed, "El recordset está cerrado");
            while (!rs->eof()) {
                std::string grupo = trim(outside::nullSafeText(rs->field("Grupo").value()));
                // A blank group is stored as "DATOS", matching the default group Cfg looks up
                // with.
                if (grupo.empty()) grupo = "DATOS";
                CfgCacheGuardar(outside::nullSafeText(rs->field("Clave").value()),
                                outside::nullSafeText(rs->field("valor").value()),
                                outside::nullSafeText(rs->field("ValorAux").value()), grupo);
                rs->moveNext();
            }
            db.CierraRecordset(rs);
            c.loaded = true;
            RegistraRendimiento("CfgCachePrecargarConfiguracion", t,
                                "Claves=" + std::to_string(c.entries().size()));
        },
        [&] {
            // The error is logged with its number, description and detail, and the recordset is
            // closed.
            ErrorInfo e = currentError();
            RegistraRendimiento("CfgCachePrecargarConfiguracion error", t,
                                "Err=" + std::to_string(e.number) + " " + e.description +
                                    (e.detail.empty() ? "" : " " + e.detail));
            if (rs) db.CierraRecordset(rs);
        });
}

// A miss returns false and leaves valor and valorAux unchanged.
bool CfgCacheLeer(const std::string& clave, std::string& valor, std::string& valorAux, const std::string& grupo) {
    auto& d = cache().entries();
    auto it = d.find(CfgCacheClave(clave, grupo));
    if (it == d.end()) return false;
    valor = it->second.first;
    valorAux = it->second.second;
    return true;
}

void CfgCacheGuardar(const std::string& clave, const std::string& valor, const std::string& valorAux,
                     const std::string& grupo) {
    // Overwrites any entry already held for the same table, group and key.
    cache().entries()[CfgCacheClave(clave, grupo)] = {valor, valorAux};
}

void CfgCacheQuitar(const std::string& clave, const std::string& grupo) {
    Cache& c = cache();
    if (!c.dict) return;
    // A blank key empties the cache and clears loaded, so the next preload reads the table even
    // without forzar.
    if (trim(clave).empty()) {
        c.dict->clear();
        c.loaded = false;
        return;
    }
    c.dict->erase(CfgCacheClave(clave, grupo));
}

size_t cfgCacheSize() { return cache().dict ? cache().dict->size() : 0; }
bool cfgCacheLoaded() { return cache().loaded; }
// Everything is reset except the enabled flag.
void cfgCacheReset() {
    bool enabled = cache().enabled;
    cache() = Cache{};
    cache().enabled = enabled;
}

// ---- company settings ----

namespace {
// The keys the start-up reads, in the order it reads them.
constexpr const char* kMostUsedKeys[] = {"MostrarStockenConsultas",
                                         "TituloClientes",
                                         "TituloProveedores",
                                         "EXIGECLAVECONSULTALIKEARTICULOS",
                                         "CantidadDecimales",
                                         "SS_CONFIDENCIALIDAD",
                                         "CFondo",
                                         "CLetra",
                                         "UTILIZARFECHADIA"};
} // namespace

// The keys become a list such as 'A', 'B' for the IN clause; a statement that fails to open gives
// nullopt.
std::optional<std::map<std::string, std::string>> readKeysAhead(DB_Dll& db, std::span<const char* const> keys) {
    if (!db.isOpen() || keys.empty()) return std::nullopt;
    std::string list;
    for (const char* key : keys)
        list += std::string(list.empty() ? "'" : ", '") + quoted(key) + "'";
    RecordsetPtr rs;
    if (!db.openQuietly("SELECT CLAVE, VALOR FROM " + tableName() + " with(nolock)  WHERE CLAVE IN (" + list + ")",
                        rs))
        return std::nullopt;
    std::map<std::string, std::string> found;
    const bool read = skipOnError([&] {
        while (rs && rs->state() == data::kStateOpen && !rs->eof()) {
            // The server matched the keys; each row goes to the key it stands for, the first row of a key
            // winning as the key's own read takes the first.
            const std::string clave = outside::nullSafeText(rs->field("CLAVE").value());
            // The server's key is right-trimmed and compared without case; found.count keeps only
            // the first row for each key.
            for (const char* key : keys)
                if (equalsIgnoreCase(outside::rtrim(clave), key) && !found.count(key))
                    found[key] = outside::nullSafeText(rs->field("VALOR").value());
            rs->moveNext();
        }
    });
    skipOnError([&] { db.CierraRecordset(rs); });
    // Any error while reading discards the partial result, so callers fall back to reading each
    // key on its own.
    if (!read) return std::nullopt;
    for (const char* key : keys)
        found.try_emplace(key, " "); // a missing key reads as a single blank
    return found;
}

void CfgMasUsadas(DB_Dll& db) {
    Session& s = session();
    auto isSi = [](const std::string& v) { return equalsIgnoreCase(v, "SI"); };
    // One statement reads every key (a wait for the server instead of one a key); where it fails, or the
    // cache serves the keys, each key is read on its own, with its own error treatment.
    std::optional<std::map<std::string, std::string>> ahead;
    // When ahead is set it holds every key of kMostUsedKeys, so at() finds each key this routine
    // reads.
    auto cfg = [&](const char* key) { return ahead ? ahead->at(key) : Cfg(db, key); };
    Routine::ignoringErrors("CfgMasUsadas")
        .run({
            {"configTable", [&] { s.TablaConfiguracion = "ta_configuracion"; }},
            {"preloadCache", [&] { CfgCachePrecargarConfiguracion(db, true); }},
            {"readAhead",
             [&] {
                 // With the cache on, the preload has already filled it and Cfg serves each key
                 // from there.
                 if (!CfgCacheHabilitada()) ahead = readKeysAhead(db, kMostUsedKeys);
             }},
            {"MostrarStockenConsultas",
             [&] {
                 s.MostrarStockenConsultas =
                     isSi(outside::nullSafeText(Variant(cfg("MostrarStockenConsultas"))));
             }},
            {"TituloClientes", [&] { s.TituloClientes = trim(cfg("TituloClientes")); }},
            {"TituloProveedores", [&] { s.TituloProveedores = trim(cfg("TituloProveedores")); }},
            {"EXIGECLAVECONSULTALIKEARTICULOS",
             [&] { s.EXIGECLAVECONSULTALIKEARTICULOS = isSi(cfg("EXIGECLAVECONSULTALIKEARTICULOS")); }},
            {"CantidadDecimales", [&] { s.CantidadDecimales = cfg("CantidadDecimales"); }},
            {"SS_CONFIDENCIALIDAD", [&] { s.SS_CONFIDENCIALIDAD = isSi(cfg("SS_CONFIDENCIALIDAD")); }},
            {"readableColours",
             [&] {
                 // A background equal to the text colour (or both missing) would make text unreadable.
                 double fondo = outside::textToNumber(cfg("CFondo"));
                 double letra = outside::textToNumber(cfg("CLetra"));
                 // When the two numbers are equal, both keys are rewritten with a background of
                 // 16774118 and a text colour of 0; GrabaDfg also drops each key from the cache.
                 if (fondo == letra) {
                     GrabaDfg(db, "CFondo", Variant(16774118), "", false, "DATOS", true, false);
                     GrabaDfg(db, "CLetra", Variant(0), "", false, "DATOS", true, false);
                 }
             }},
            {"UTILIZARFECHADIA", [&] { s.UTILIZARFECHADIA = isSi(cfg("UTILIZARFECHADIA")); }},
        });
}

} // namespace ocnp::config

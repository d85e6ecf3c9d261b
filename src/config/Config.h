#pragma once
// The company's configuration table (TA_CONFIGURACION) and the statistics database's one, with the
// in-memory cache of the company table that some programs of the suite turn on.
#include "base/Variant.h"

#include <map>
#include <optional>
#include <span>
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::config {

// Reads a key of the company table. A missing key reads as a single blank; "THEME" missing reads "1".
std::string Cfg(data::DB_Dll& db, const std::string& clave, std::string& valorAux,
                const std::string& grupo = "DATOS");
std::string Cfg(data::DB_Dll& db, const std::string& clave, const std::string& grupo = "DATOS");
// The same on the statistics database (no group, never cached).
std::string CfgQD(data::DB_Dll& stats, const std::string& clave, std::string& valorAux);
// The statement CfgQD reads a key with (for a key other than the two date keys, which it sends in capitals).
std::string cfgQDStatement(const std::string& clave);
// Writes (or with `borrar` removes) a key of the company table.
void GrabaDfg(data::DB_Dll& db, const std::string& clave, const Variant& valor, const std::string& valorAux, bool politicaNegocio,
              const std::string& grupo, bool trimValues, bool borrar);
// Writes a key of the statistics table (looked up by key alone).
void GrabaCfgQD(data::DB_Dll& stats, const std::string& clave, const Variant& valor, const std::string& valorAux, bool politicaNegocio,
                const std::string& grupo, bool trimValues);

// ---- the cache ----
// On only for a fixed list of the suite's sales programs; this program is not among them.
bool CfgCacheHabilitada();
std::string CfgCacheClave(const std::string& clave, const std::string& grupo);
void CfgCachePrecargarConfiguracion(data::DB_Dll& db, bool forzar);
bool CfgCacheLeer(const std::string& clave, std::string& valor, std::string& valorAux, const std::string& grupo);
void CfgCacheGuardar(const std::string& clave, const std::string& valor, const std::string& valorAux,
                     const std::string& grupo);
void CfgCacheQuitar(const std::string& clave, const std::string& grupo);
// Tests: the cache's state.
size_t cfgCacheSize();
bool cfgCacheLoaded();
void cfgCacheReset();
// Tests: turn the cache on as a sales program of the suite would have it.
void setCfgCacheEnabledForTests(bool enabled);

// ---- company settings ----
void CfgMasUsadas(data::DB_Dll& db);
// The values of `keys` in the company table (any group), read in one statement, as Cfg reads each (a
// missing key is a single blank); nullopt when that statement failed, which is then neither shown nor
// logged: each key read on its own meets the failure again under its own error treatment.
std::optional<std::map<std::string, std::string>> readKeysAhead(data::DB_Dll& db, std::span<const char* const> keys);

} // namespace ocnp::config

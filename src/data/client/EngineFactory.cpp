/*
 * Builds the engine for a parsed connection string. The embedded kind gets its own connection
 * class, and the SQL Server, Oracle, Access and ODBC kinds all go through makeOdbcEngine. A
 * malformed or unknown string throws a DbException with one error record, whose SQL state (HY000
 * or IM002) tells the two cases apart.
 */
#include "data/client/EngineFactory.h"
#include "data/engines/embedded/EmbeddedConnection.h"
#include "data/engines/odbc/OdbcConnection.h"

namespace ocnp::data {

std::unique_ptr<EngineConnection> makeEngine(const ConnectionString& cs) {
    if (cs.malformed()) {
        std::string text = "Cadena de conexión mal formada: \"" + cs.malformedPart() + "\".";
        ErrorRecord r{err::kUnspecified, text, "ocnp", "HY000", 0};
        throw DbException(err::kUnspecified, text, "ocnp", {r});
    }
    switch (cs.kind()) {
    case ConnectionString::Kind::Embedded:
        return std::make_unique<EmbeddedConnection>();
    case ConnectionString::Kind::SqlServer:
    case ConnectionString::Kind::Oracle:
    case ConnectionString::Kind::Access:
    case ConnectionString::Kind::Odbc:
        return makeOdbcEngine(cs);
    case ConnectionString::Kind::Unknown:
        break;
    }
    // The Unknown kind breaks out of the switch to here; with no Provider key, the message says
    // "(ninguno)".
    const std::string provider = cs.getOr({"Provider"}, "");
    std::string text = "Proveedor desconocido: " + (provider.empty() ? std::string("(ninguno)") : provider);
    ErrorRecord r{err::kUnspecified, text, "ocnp", "IM002", 0};
    throw DbException(err::kUnspecified, text, "ocnp", {r});
}

} // namespace ocnp::data

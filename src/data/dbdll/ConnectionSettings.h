#pragma once
// Where and how a DB_Dll connects: the values the access dialog, the registered connections and start-up
// fill in, and the connection string built from them. The field names are DB_Dll's property names.
#include "base/Variant.h"

#include <string>

namespace ocnp::data {

// The provider name of SQL Server connections.
inline constexpr const char* kSqlServerProvider = "SQLOLEDB";

struct ConnectionSettings {
    std::string gProveedor;
    std::string gServidor; // a '#' in it marks an Oracle server
    std::string gDBName;
    std::string gUsuario;
    std::string gUserPassWord;
    std::string gConnString; // the string the last open used or built
    std::string gExtended;   // appended to the built string
    Variant gIgnoraPassWord;
    // Kept for the suite's other programs; unused here.
    Variant gCursorLocation;
    std::string gDsn;
    bool ParametrosSQL = false;
    int gQDTimeOut = 0;

    // The SQL Server or Oracle connection string these values describe.
    std::string serverConnectionString() const;
};

} // namespace ocnp::data

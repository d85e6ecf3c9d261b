/*
 * Builds a connection string from the stored fields. A server holding '#' gets an Oracle string
 * without gExtended; otherwise a SQL Server string gets a 5-second timeout and gExtended last.
 */
#include "data/dbdll/ConnectionSettings.h"

#include "outside/Utility.h"

namespace ocnp::data {

std::string ConnectionSettings::serverConnectionString() const {
    if (gServidor.find('#') != std::string::npos)
        return "Provider=OraOLEDB.Oracle.1;Data Source=" + gDBName + ";User Id=" + gUsuario +
               ";Password=" + gUserPassWord + ";";
    std::string s = std::string("PROVIDER=") + kSqlServerProvider + ";";
    s += "Server=" + gServidor + ";";
    s += "Database =" + gDBName + ";";
    s += "UId=" + gUsuario + ";";
    s += "Pwd=" + gUserPassWord + ";";
    if (!outside::containsIgnoreCase(s, "Connect Timeout=")) s += "Connect Timeout=5;";
    s += gExtended;
    return s;
}

} // namespace ocnp::data

#pragma once
// SQL Server as a site reaches it: which of the installed ODBC drivers is used, and the connection
// options the site sets in section [SQLServer] of ZO000zi.INI, each said in the chosen driver's own
// keywords. When a login fails on encryption or on the server's certificate, the advice names the key
// to change.
#include "base/ProgramFiles.h"
#include "data/common/ConnectionString.h"
#include "data/common/Error.h"
#include "data/engines/odbc/OdbcConnection.h"

#include <optional>
#include <string>
#include <vector>

namespace ocnp::data::odbc {

// The settings file and its section, as messages and the documentation name them.
inline const std::string kSqlServerSettingsFile = fileName(ProgramFile::Settings);
inline constexpr const char* kSqlServerSection = "SQLServer";

enum class Encrypt { DriverDefault, No, Yes, Strict };

// The site's keys of [SQLServer]; empty ones leave the driver's own default.
struct SqlServerOptions {
    std::string driver;                         // Driver=
    Encrypt encrypt = Encrypt::DriverDefault;   // Encrypt=no|yes|strict
    std::optional<bool> trustServerCertificate; // TrustServerCertificate=yes|no
    std::string hostNameInCertificate;          // HostNameInCertificate=

    // Reads the section; a value none of the keys admits throws DbException naming the key.
    static SqlServerOptions fromSettingsFile();
    // The same from already read values (key -> value, as written in the file).
    static SqlServerOptions parse(const std::string& driver, const std::string& encrypt,
                                  const std::string& trustServerCertificate,
                                  const std::string& hostNameInCertificate);
};

// What the driver's keywords are like: FreeTDS's, Microsoft's ODBC Driver 18 and later (Encrypt=strict,
// HostNameInCertificate), or Microsoft's older ones (ODBC Driver 17, 13, 11, Native Client, "SQL Server").
enum class SqlServerDriverKind { FreeTds, Microsoft18, Microsoft };
SqlServerDriverKind sqlServerDriverKind(const std::string& driver);

// The drivers the program looks for, best first, when the site names none.
std::vector<std::string> sqlServerDriverPreference();
// The ODBC drivers installed on this machine (SQLDrivers); empty when the driver manager lists none.
std::vector<std::string> installedOdbcDrivers();

// Everything that decides a SQL Server driver string besides the connection string itself.
struct SqlServerSite {
    SqlServerOptions options;
    std::string environmentDriver;      // OCNP_ODBC_SQLSERVER_DRIVER, empty when unset
    std::vector<std::string> installed; // listed only when the driver must be chosen
    std::string tdsVersion = "7.4";     // FreeTDS's protocol version (OCNP_ODBC_TDS_VERSION)

    // This machine's: the settings file, the environment and the driver manager.
    static SqlServerSite current();
    // The driver used: OCNP_ODBC_SQLSERVER_DRIVER, else Driver= of the settings file, else the first
    // installed of sqlServerDriverPreference() (the first of that list when none is installed, so
    // that the failure names the driver looked for).
    std::string chosenDriver() const;
};

// The driver string of a SQL Server connection string for this site.
DriverString sqlServerDriverString(const ConnectionString& cs, int fallbackTimeout, const SqlServerSite& site);

// When a failed login's diagnostics tell of the encryption or the server's certificate: what to change,
// in Spanish, naming the key of ZO000zi.INI. `driver` is the driver that was used.
std::optional<std::string> encryptionAdvice(const std::vector<ErrorRecord>& records, const std::string& driver,
                                            const SqlServerOptions& options);

} // namespace ocnp::data::odbc

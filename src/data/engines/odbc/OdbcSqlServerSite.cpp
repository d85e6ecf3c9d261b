// The site's SQL Server driver and connection options (section [SQLServer] of ZO000zi.INI), and the
// advice given when a login fails on encryption or on the server's certificate.
#include "data/engines/odbc/OdbcCalls.h"
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/OdbcSqlServer.h"
#include "outside/Utility.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

namespace ocnp::data::odbc {

namespace {

const char* const kSource = "ocnp.odbc";

// Builds the place a key lives for messages: for key "Encrypt" it gives "Encrypt de la sección
// [SQLServer] de " followed by the settings file's name.
std::string where(const std::string& key) {
    return key + " de la sección [" + kSqlServerSection + "] de " + kSqlServerSettingsFile;
}

// Never returns. It throws a DbException whose single record repeats the message with SQL state
// HY024, so the caller's branch ends at the call.
[[noreturn]] void badValue(const std::string& key, const std::string& value, const std::string& admitted) {
    const std::string text =
        "El valor \"" + value + "\" de " + where(key) + " no es válido (se admite " + admitted + ").";
    throw DbException(err::kUnspecified, text, kSource, {ErrorRecord{err::kUnspecified, text, kSource, "HY024", 0}});
}

// yes/no in the forms sites write them; nullopt for anything else.
std::optional<bool> yesNo(const std::string& value) {
    // Trims and lowers the text, then compares it with fixed lists. " Yes " gives true, "0" gives
    // false, and "2" gives nullopt, which callers treat as an invalid value.
    const std::string v = outside::lower(outside::trim(value));
    for (const char* y : {"yes", "si", "sí", "true", "1"})
        if (v == y) return true;
    for (const char* n : {"no", "false", "0"})
        if (v == n) return false;
    return std::nullopt;
}

// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool contains(const std::string& lowerText, const char* what) {
    return lowerText.find(what) != std::string::npos;
}

} // namespace

// Only Encrypt and TrustServerCertificate are checked. Driver and HostNameInCertificate are kept
// trimmed, whatever their text.
SqlServerOptions SqlServerOptions::parse(const std::string& driver, const std::string& encrypt,
                                         const std::string& trustServerCertificate,
                                         const std::string& hostNameInCertificate) {
    SqlServerOptions o;
    o.driver = outside::trim(driver);
    // Drops one pair of surrounding braces, so "{FreeTDS}" becomes "FreeTDS". A lone "{" or "}" is
    // kept as written.
    if (o.driver.size() >= 2 && o.driver.front() == '{' && o.driver.back() == '}')
        o.driver = o.driver.substr(1, o.driver.size() - 2);
    // Empty means the driver's default. "mandatory" and "optional" are also accepted, as Yes and
    // No. Any other text, such as "maybe", throws, and the message quotes the trimmed value as
    // written.
    const std::string e = outside::lower(outside::trim(encrypt));
    if (e.empty()) {
        o.encrypt = Encrypt::DriverDefault;
    } else if (e == "strict") {
        o.encrypt = Encrypt::Strict;
    } else if (e == "mandatory") {
        o.encrypt = Encrypt::Yes;
    } else if (e == "optional") {
        o.encrypt = Encrypt::No;
    } else if (auto b = yesNo(e)) {
        o.encrypt = *b ? Encrypt::Yes : Encrypt::No;
    } else {
        badValue("Encrypt", outside::trim(encrypt), "no, yes o strict");
    }
    // A blank value leaves the optional empty, so the driver's default applies. A non-blank value
    // that yesNo rejects throws.
    if (!outside::trim(trustServerCertificate).empty()) {
        o.trustServerCertificate = yesNo(trustServerCertificate);
        if (!o.trustServerCertificate)
            badValue("TrustServerCertificate", outside::trim(trustServerCertificate), "yes o no");
    }
    o.hostNameInCertificate = outside::trim(hostNameInCertificate);
    return o;
}

// Keys missing from the file are read as "" and so take their defaults. Invalid values throw from
// parse, out of this call.
SqlServerOptions SqlServerOptions::fromSettingsFile() {
    auto read = [](const char* key) {
        return outside::readSetting(kSqlServerSettingsFile, kSqlServerSection, key, "");
    };
    return parse(read("Driver"), read("Encrypt"), read("TrustServerCertificate"), read("HostNameInCertificate"));
}

// FreeTDS is recognised by substring anywhere in the name. For the Microsoft names, atoi reads the
// number after "odbc driver ": "ODBC Driver 17 for SQL Server" gives 17, so Microsoft. A name with
// no digits there gives 0, also Microsoft.
SqlServerDriverKind sqlServerDriverKind(const std::string& driver) {
    const std::string d = lowerAscii(driver);
    if (contains(d, "freetds") || contains(d, "tdsodbc")) return SqlServerDriverKind::FreeTds;
    // "ODBC Driver NN for SQL Server"
    const std::string prefix = "odbc driver ";
    if (d.rfind(prefix, 0) == 0) {
        const int version = std::atoi(d.c_str() + prefix.size());
        if (version >= 18) return SqlServerDriverKind::Microsoft18;
    }
    return SqlServerDriverKind::Microsoft;
}

// Off Windows the list is FreeTDS, then ODBC Driver 18 and 17 (the first two Microsoft names). On
// Windows it is the six Microsoft names, then FreeTDS.
std::vector<std::string> sqlServerDriverPreference() {
    std::vector<std::string> microsoft = {"ODBC Driver 18 for SQL Server",  "ODBC Driver 17 for SQL Server",
                                          "ODBC Driver 13 for SQL Server",  "ODBC Driver 11 for SQL Server",
                                          "SQL Server Native Client 11.0", "SQL Server"};
#ifdef _WIN32
    // FreeTDS last: a Windows machine may have it too (and Wine hands its drivers over from unixODBC).
    microsoft.push_back("FreeTDS");
    return microsoft;
#else
    std::vector<std::string> out = {"FreeTDS"};
    out.insert(out.end(), microsoft.begin(), microsoft.begin() + 2);
    return out;
#endif
}

// An empty list also results when the environment handle cannot be allocated.
std::vector<std::string> installedOdbcDrivers() {
    std::vector<std::string> out;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(OCNP_ODBC(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV,
                                 SQL_NULL_HANDLE)))
        return out;
    // The driver manager needs the ODBC version set on the environment before it answers
    // SQLDrivers.
    OCNP_ODBC(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env);
    SQLCHAR name[512], attributes[2048];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc = OCNP_ODBC(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                                  sizeof attributes, &attributesLength),
                                       SQL_HANDLE_ENV, env);
        // Ends on SQL_NO_DATA after the last driver, and also on any error, keeping the names
        // already read.
        if (!SQL_SUCCEEDED(rc)) break;
        out.emplace_back(reinterpret_cast<const char*>(name));
    }
    OCNP_ODBC(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env);
    return out;
}

// Options that fail to parse make this throw. The installed list is only gathered when neither the
// environment nor the file names a driver, which is the only case where chosenDriver reads it.
SqlServerSite SqlServerSite::current() {
    SqlServerSite site;
    site.options = SqlServerOptions::fromSettingsFile();
    site.environmentDriver = outside::trim(envValue("OCNP_ODBC_SQLSERVER_DRIVER"));
    // An empty or unset variable keeps the default "7.4".
    if (const std::string v = envValue("OCNP_ODBC_TDS_VERSION"); !v.empty()) site.tdsVersion = v;
    if (site.environmentDriver.empty() && site.options.driver.empty()) site.installed = installedOdbcDrivers();
    return site;
}

// The preference list is the outer loop, so the best preferred driver wins whatever order the
// driver manager lists them in. The installed spelling is returned. For example, on Linux with
// {"ODBC Driver 17 for SQL Server", "freetds"} installed, the result is "freetds".
std::string SqlServerSite::chosenDriver() const {
    if (!environmentDriver.empty()) return environmentDriver;
    if (!options.driver.empty()) return options.driver;
    const auto preference = sqlServerDriverPreference();
    for (const auto& wanted : preference)
        for (const auto& have : installed)
            if (equalNoCase(have, wanted)) return have;
    // With nothing matching, this still names the first preference, so the open's failure says
    // which driver was sought.
    return preference.front();
}

// Each record sets at most one of untrusted, wrongName, serverWithout or handshake, in that
// priority (else-if), plus the independent refusedLogin and tdsRefused. The reply is then picked
// by a fixed priority among those flags.
std::optional<std::string> encryptionAdvice(const std::vector<ErrorRecord>& records, const std::string& driver,
                                            const SqlServerOptions& options) {
    const std::string section = std::string("[") + kSqlServerSection + "] de " + kSqlServerSettingsFile;
    bool untrusted = false, wrongName = false, serverWithout = false, handshake = false, tdsRefused = false,
         refusedLogin = false;
    for (const auto& r : records) {
        const std::string m = lowerAscii(r.description);
        // The server answered and refused the login or the database: not the encryption's doing.
        if (r.sqlState == "28000" || r.nativeError == 18456 || r.nativeError == err::kNativeCannotOpenDatabase)
            refusedLogin = true;
        // Windows' security provider: SEC_E_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT, CERT_E_EXPIRED.
        if (r.nativeError == -2146893019 || r.nativeError == -2146762487 || r.nativeError == -2146762495 ||
            contains(m, "not trusted") || contains(m, "certificate verify failed") ||
            contains(m, "self signed") || contains(m, "self-signed") || contains(m, "untrusted") ||
            contains(m, "certificate has expired"))
            untrusted = true;
        // SEC_E_WRONG_PRINCIPAL, CERT_E_CN_NO_MATCH; OpenSSL's hostname check.
        else if (r.nativeError == -2146893022 || r.nativeError == -2146762481 ||
                 contains(m, "target principal name") || contains(m, "hostname mismatch") ||
                 (contains(m, "certificate") && contains(m, "does not match")))
            wrongName = true;
        else if (contains(m, "does not support encryption") || contains(m, "encryption not supported") ||
                 contains(m, "encryption is not supported"))
            serverWithout = true;
        else if (contains(m, "ssl") || contains(m, "tls") || contains(m, "secdoclienthandshake") ||
                 contains(m, "certificate") || contains(m, "certificado") || contains(m, "encrypt"))
            handshake = true;
        // FreeTDS says only "Adaptive Server connection failed" (20002) when the encrypted login could not
        // be made.
        if (r.nativeError == 20002) tdsRefused = true;
    }
    // A server refusal outweighs everything: even with a certificate record also present, no
    // advice is given.
    if (refusedLogin) return std::nullopt;
    if (untrusted)
        return "El certificado del servidor no es de confianza (por ejemplo, uno autofirmado). Si confía en "
               "este servidor, ponga TrustServerCertificate=yes en la sección " +
               section + "; si no, instale en este equipo el certificado de la autoridad que lo emitió.";
    if (wrongName)
        return "El certificado del servidor no lleva el nombre con que se lo llama. Indique ese nombre en "
               "HostNameInCertificate (ODBC Driver 18), o ponga TrustServerCertificate=yes, en la sección " +
               section + ".";
    if (serverWithout)
        return "El servidor no admite conexiones cifradas. Ponga Encrypt=no en la sección " + section +
               ", o instale un certificado en el servidor.";
    // Strict counts as required, like Yes.
    const bool required = options.encrypt == Encrypt::Yes || options.encrypt == Encrypt::Strict;
    const std::string failed = "No se pudo establecer la conexión cifrada con el servidor. ";
    // With FreeTDS only a 20002 or a handshake text leads to advice, and the words depend on the
    // Encrypt setting. Required suggests Encrypt=no, No suggests removing it, and the default asks
    // to review it. The ca file hint is added except when Encrypt=no.
    if (sqlServerDriverKind(driver) == SqlServerDriverKind::FreeTds) {
        // FreeTDS says the same whatever ended the encrypted login: say what the settings can change.
        if (!tdsRefused && !handshake) return std::nullopt;
        const std::string caFile = " Si freetds.conf indica un \"ca file\", el certificado del servidor debe "
                                   "estar firmado por él.";
        if (required)
            return failed + "Encrypt=yes exige cifrado: si el servidor no lo admite, ponga Encrypt=no en la "
                            "sección " + section + "." + caFile;
        if (options.encrypt == Encrypt::No)
            return failed + "El servidor exige cifrado: quite Encrypt=no (o ponga Encrypt=yes) en la sección " +
                   section + ".";
        return failed + "Revise Encrypt en la sección " + section + "." + caFile;
    }
    // For Microsoft drivers a 20002 alone gives no advice; only handshake texts do.
    if (handshake)
        return failed + (required ? "Encrypt=yes exige cifrado: si el servidor no lo admite, ponga Encrypt=no"
                                  : std::string("Revise Encrypt")) +
               " en la sección " + section +
               "; si el servidor usa un certificado propio (autofirmado), ponga TrustServerCertificate=yes.";
    // No cause was recognised, so explainOpenFailure leaves the driver's records as they are.
    return std::nullopt;
}

} // namespace ocnp::data::odbc

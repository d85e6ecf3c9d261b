// From the suite's OLE DB connection strings to ODBC driver strings.
#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "data/engines/odbc/OdbcConnection.h"
#include "data/engines/odbc/OdbcSqlServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ocnp::data::odbc {

namespace {

// The source named in every error thrown from this file.
const char* const kSource = "ocnp.odbc";

// A variable that is set but empty counts as unset, so the fallback driver name is used.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// The exception carries a single record with the given SQL state and native error 0.
[[noreturn]] void fail(const std::string& description, const std::string& sqlState) {
    throw DbException(err::kUnspecified, description, kSource,
                      {ErrorRecord{err::kUnspecified, description, kSource, sqlState, 0}});
}

// Builds "KEY=value;" pairs; the password is masked in the copy meant for messages.
struct Builder {
    DriverString out;
    // The key is kept in the masked copy, so messages still show that a password was given.
    // Example: add("PWD", "a;b", true) appends "PWD={a;b};" to text and "PWD=***;" to safeText.
    void add(const std::string& key, const std::string& value, bool secret = false) {
        std::string part = key + "=" + quoteValue(value) + ";";
        out.text += part;
        out.safeText += secret ? key + "=***;" : part;
    }
    // Unlike quoteValue, this always braces. "}" is still doubled, while out.driver keeps the
    // unescaped name for error sources.
    void driver(const std::string& name) {
        // Driver names are always braced: they often hold blanks.
        std::string v = name;
        std::string escaped;
        for (char c : v) {
            escaped += c;
            if (c == '}') escaped += '}';
        }
        out.text += "Driver={" + escaped + "};";
        out.safeText += "Driver={" + escaped + "};";
        out.driver = name;
    }
};

// The first alias present supplies the value. An empty user or password adds no key at all.
void addCredentials(Builder& b, const ConnectionString& cs) {
    if (auto user = cs.get({"UId", "User Id", "User", "User Name", "UID"}); user && !user->empty())
        b.add("UID", *user);
    if (auto pwd = cs.get({"Pwd", "Password", "Jet OLEDB:Database Password"}); pwd && !pwd->empty())
        b.add("PWD", *pwd, true);
}

} // namespace

// Takes the server apart. A "tcp:" prefix is dropped, the port is split at the last comma and the
// instance at the first backslash. Example: "tcp:db1\SALES,1433" gives host "db1", instance
// "SALES" and port "1433".
DriverString sqlServerDriverString(const ConnectionString& cs, int fallbackTimeout, const SqlServerSite& site) {
    std::string server = trimWhiteSpace(cs.server());
    if (server.empty()) fail("La cadena de conexión no indica el servidor de SQL Server.", "08001");
    if (server.size() > 4 && containsNoCase(server.substr(0, 4), "tcp:"))
        server = trimWhiteSpace(server.substr(4));

    std::string host = server, port;
    if (auto comma = server.rfind(','); comma != std::string::npos) {
        host = trimWhiteSpace(server.substr(0, comma));
        port = trimWhiteSpace(server.substr(comma + 1));
        // The port must be non-empty and all digits, so "db1," and "db1,x" are refused with 08001.
        if (port.empty() ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            fail("Puerto no válido en el servidor \"" + server + "\".", "08001");
    }
    std::string instance;
    if (auto slash = host.find('\\'); slash != std::string::npos) {
        instance = host.substr(slash + 1);
        host = host.substr(0, slash);
    }
    // "(local)" and "." are how Windows names this machine.
    if (host == "." || host == "(local)" || host == "(LOCAL)") host = "localhost";
    // A server such as "\SALES" or ",1433" leaves no host.
    if (host.empty()) fail("Nombre de servidor no válido: \"" + server + "\".", "08001");

    Builder b;
    const std::string driver = site.chosenDriver();
    b.driver(driver);
    const SqlServerOptions& o = site.options;
    const SqlServerDriverKind kind = sqlServerDriverKind(driver);
    // FreeTDS takes the port as a key of its own, together with the TDS version and a UTF-8 client
    // charset. A TDS_Version in the connection string overrides the site's.
    if (kind == SqlServerDriverKind::FreeTds) {
        b.add("Server", instance.empty() ? host : host + "\\" + instance);
        if (!port.empty()) b.add("Port", port);
        b.add("TDS_Version", cs.getOr({"TDS_Version"}, site.tdsVersion));
        b.add("ClientCharset", "UTF-8");
    } else {
        // Other drivers take host, instance and port in one Server value, for example
        // "db1\SALES,1433".
        std::string s = instance.empty() ? host : host + "\\" + instance;
        if (!port.empty()) s += "," + port;
        b.add("Server", s);
    }
    if (std::string db = trimWhiteSpace(cs.database()); !db.empty()) b.add("Database", db);
    addCredentials(b, cs);
    // The site's options in the driver's own words. What a driver cannot honour is left out where leaving
    // it out weakens nothing (FreeTDS checks a certificate only against the "ca file" of freetds.conf, and
    // checks no other name); a stricter encryption than the driver has is refused.
    if (o.encrypt == Encrypt::Strict && kind != SqlServerDriverKind::Microsoft18)
        fail("Encrypt=strict de la sección [" + std::string(kSqlServerSection) + "] de " + kSqlServerSettingsFile +
                 " necesita ODBC Driver 18 for SQL Server o posterior; el controlador usado es \"" + driver +
                 "\".",
             "HY024");
    // Strict cannot reach this point for FreeTDS, because it was refused just above. DriverDefault
    // adds no key, so the driver keeps its own setting.
    if (kind == SqlServerDriverKind::FreeTds) {
        if (o.encrypt == Encrypt::No) b.add("Encryption", "off");
        if (o.encrypt == Encrypt::Yes) b.add("Encryption", "require");
    } else {
        // Only an explicit choice is written; Strict is possible here only for the Microsoft18
        // kind.
        if (o.encrypt != Encrypt::DriverDefault)
            b.add("Encrypt", o.encrypt == Encrypt::Strict ? "strict" : o.encrypt == Encrypt::Yes ? "yes" : "no");
        // Written only when the site set it, as either yes or no.
        if (o.trustServerCertificate) b.add("TrustServerCertificate", *o.trustServerCertificate ? "yes" : "no");
        if (!o.hostNameInCertificate.empty() && kind == SqlServerDriverKind::Microsoft18)
            b.add("HostNameInCertificate", o.hostNameInCertificate);
    }
    // The name shown in messages is the server with the "tcp:" prefix removed but the port kept.
    b.out.server = server;
    b.out.loginTimeoutSeconds = cs.connectTimeout(fallbackTimeout);
    return b.out;
}

namespace {

// The Data Source is passed as the DBQ value. The driver name can be changed through
// OCNP_ODBC_ORACLE_DRIVER.
DriverString oracle(const ConnectionString& cs, int fallbackTimeout) {
    auto tns = cs.get({"Data Source"});
    if (!tns || tns->empty())
        fail("La cadena de conexión de Oracle no indica el origen de datos (Data Source).", "08001");
    Builder b;
    b.driver(envOr("OCNP_ODBC_ORACLE_DRIVER", "Oracle"));
    b.add("DBQ", *tns);
    addCredentials(b, cs);
    b.out.server = *tns;
    b.out.loginTimeoutSeconds = cs.connectTimeout(fallbackTimeout);
    return b.out;
}

// The driver receives the path as AppPaths::mapPath returns it, while messages name the path as
// written in the string.
DriverString access(const ConnectionString& cs, int fallbackTimeout) {
    auto file = cs.get({"Data Source"});
    if (!file || file->empty())
        fail("La cadena de conexión no indica el archivo de base de datos (Data Source).", "08001");
    Builder b;
    b.driver(envOr("OCNP_ODBC_ACCESS_DRIVER", "MDBTools"));
    b.add("DBQ", AppPaths::mapPath(*file));
    addCredentials(b, cs);
    b.out.server = *file;
    b.out.loginTimeoutSeconds = cs.connectTimeout(fallbackTimeout);
    return b.out;
}

// The driver gets the string's own text unchanged. Only the masked copy is rebuilt from the parsed
// items, so it may differ in spacing or quoting.
DriverString plain(const ConnectionString& cs, int fallbackTimeout) {
    DriverString out;
    out.text = cs.text();
    // Mask every password key in the copy used in messages.
    for (const auto& [key, value] : cs.items()) {
        // Any key containing "pwd" or "password", in any case, is masked, whatever its alias.
        if (containsNoCase(key, "pwd") || containsNoCase(key, "password")) {
            out.safeText += key + "=***;";
        } else {
            // A key with an empty value is written bare, as "key;".
            out.safeText += key + (value.empty() ? "" : "=" + quoteValue(value)) + ";";
        }
    }
    out.driver = cs.getOr({"Driver"}, "");
    // A braced driver name such as "{SQLite3}" loses its braces. Without any Driver, the DSN names
    // the source of errors.
    if (out.driver.size() >= 2 && out.driver.front() == '{' && out.driver.back() == '}')
        out.driver = out.driver.substr(1, out.driver.size() - 2);
    if (out.driver.empty()) out.driver = cs.getOr({"DSN"}, "");
    // The first of these keys present becomes the name in messages, or nothing when none of them
    // is present.
    out.server = cs.getOr({"Server", "Servername", "Host", "Database", "DBQ", "DSN"}, "");
    out.loginTimeoutSeconds = cs.connectTimeout(fallbackTimeout);
    return out;
}

} // namespace

std::string quoteValue(const std::string& value) {
    // Braces are needed when the value holds ";", "{" or "}", or begins or ends with white space.
    // Example: "a}b" becomes "{a}}b}", "abc" stays as it is, and an empty value stays empty.
    const bool needsBraces = value.find_first_of(";{}") != std::string::npos ||
                             (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                                 std::isspace(static_cast<unsigned char>(value.back()))));
    if (!needsBraces) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

DriverString toDriverString(const ConnectionString& cs, int fallbackTimeout) {
    // A malformed string is refused with HY000 before its kind is even looked at.
    if (cs.malformed())
        fail("Formato de cadena de conexión no válido: cada parte debe tener la forma CLAVE=valor.", "HY000");
    switch (cs.kind()) {
    case ConnectionString::Kind::SqlServer:
        return sqlServerDriverString(cs, fallbackTimeout, SqlServerSite::current());
    case ConnectionString::Kind::Oracle:
        return oracle(cs, fallbackTimeout);
    case ConnectionString::Kind::Access:
        return access(cs, fallbackTimeout);
    case ConnectionString::Kind::Odbc:
        return plain(cs, fallbackTimeout);
    // Embedded and Unknown strings fall through to the IM002 error below, which names the provider
    // when the string gives one.
    case ConnectionString::Kind::Embedded:
    case ConnectionString::Kind::Unknown:
        break;
    }
    const std::string provider = cs.getOr({"Provider"}, "");
    throw DbException(
        err::kUnspecified,
        provider.empty() ? "La cadena de conexión no indica proveedor ni controlador ODBC."
                         : "Proveedor desconocido: " + provider,
        kSource,
        {ErrorRecord{err::kUnspecified,
                     provider.empty() ? "La cadena de conexión no indica proveedor ni controlador ODBC."
                                      : "Proveedor desconocido: " + provider,
                     kSource, "IM002", 0}});
}

} // namespace ocnp::data::odbc

// SQL Server, through FreeTDS on Linux or Microsoft's driver on Windows: statements go as they are, and the
// server's own numbers are already the layer's.
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/SqlBrowser.h"
#include "data/engines/odbc/OdbcSqlServer.h"

#include <algorithm>
#include <cstdio>

namespace ocnp::data::odbc {

namespace {

#ifndef _WIN32
// How long an open waits for the SQL Server Browser's answer about a named instance: a browser answers
// within milliseconds, and the open as a whole must keep within its 3 s.
constexpr std::chrono::milliseconds kBrowserWait{1000};

// The value of `key` in a driver string ("Key=value;" parts, ignoring case), and where it stands.
struct Part {
    size_t start = std::string::npos, end = std::string::npos;
    std::string value;
};
Part partOf(const std::string& text, const std::string& key) {
    Part p;
    for (size_t at = 0; at < text.size();) {
        size_t semi = text.find(';', at);
        if (semi == std::string::npos) semi = text.size();
        const std::string part = text.substr(at, semi - at);
        const size_t eq = part.find('=');
        if (eq != std::string::npos && equalNoCase(part.substr(0, eq), key)) {
            p.start = at;
            p.end = semi;
            p.value = part.substr(eq + 1);
            return p;
        }
        at = semi + 1;
    }
    return p;
}
#endif

class SqlServerDriver : public Driver {
public:
    explicit SqlServerDriver(std::string driverName) : driverName_(std::move(driverName)) {}

#ifndef _WIN32
    // FreeTDS finds a named instance's port (SERVER\INSTANCE without a port) by asking the SQL Server
    // Browser sixteen times, a second apart, whatever the login time-out: an instance whose browser does
    // not answer holds the open for 16 s. The port is asked for here, within kBrowserWait, and FreeTDS is
    // given host and port; a browser that does not answer ends the open as an unreachable server does.
    std::string connectText(const std::string& text) const override {
        const std::string driver = lowerAscii(partOf(text, "Driver").value);
        if (driver.find("freetds") == std::string::npos && driver.find("tdsodbc") == std::string::npos)
            return text;
        const Part server = partOf(text, "Server");
        const size_t slash = server.value.find('\\');
        if (slash == std::string::npos || !partOf(text, "Port").value.empty() || server.value.front() == '{')
            return text;
        const std::string host = server.value.substr(0, slash), instance = server.value.substr(slash + 1);
        if (host.empty() || instance.empty()) return text;
        const InstanceLookup found = findInstancePort(host, instance, kBrowserWait);
        switch (found.outcome) {
        case InstanceLookup::Outcome::Found:
            return text.substr(0, server.start) + "Server=" + host + ";Port=" + std::to_string(found.port) +
                   text.substr(server.end);
        case InstanceLookup::Outcome::UnknownHost:
            return text; // the driver says so in its own words
        case InstanceLookup::Outcome::NoAnswer:
        case InstanceLookup::Outcome::Refused:
            break;
        }
        const std::string why = "No se pudo conectar con \"" + server.value +
                                "\": el servicio SQL Server Browser de \"" + host +
                                "\" no indicó el puerto de la instancia \"" + instance + "\".";
        throw DbException(err::kUnspecified, why, "ocnp.odbc",
                          {ErrorRecord{err::kUnspecified, why, "ocnp.odbc", "08001", 0}});
    }
#endif

    // The system writes dates as 'dd/mm/yyyy'. The server reads such texts in the order of the session's
    // language, which is the login's (FreeTDS logs in as us_english: month first) unless the session says
    // otherwise, so every session says so, reconnections included.
    std::vector<std::string> sessionSetup() const override { return {"SET DATEFORMAT dmy"}; }
    // A batch's SET statements last for the session: the list goes, all of it, with the first statement.
    bool runsBatchesOfText() const override { return true; }
    // FreeTDS sends a timestamp parameter as datetime2, and from compatibility level 130 on SQL Server
    // compares a datetime column with it by the datetime's exact value (x.003 is x.0033333): a datetime
    // whose milliseconds are not a multiple of 10 would never equal its own value read back. As ISO 8601
    // text the server converts the value to the column's own type, whatever the session's date order or
    // language.
    std::optional<std::string> dateParameterText(const DateTime& date) const override {
        const CivilTime c = date.civil();
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
                      c.minute, c.second, date.millisecond());
        return std::string(text);
    }
    // A deadlock victim's transaction is rolled back by the server, which the driver does not learn.
    std::optional<std::string> transactionCountQuery() const override { return "SELECT @@TRANCOUNT"; }
    std::string insertedIdentityQuery() const override { return "SELECT SCOPE_IDENTITY() AS Id"; }
    // The driver's count is 0 or -1 when the server's user options set NOCOUNT, and may be a trigger's.
    std::string changedRowsQuery() const override { return "SELECT @@ROWCOUNT"; }
    std::string isolationStatement(int adoLevel) const override {
        switch (adoLevel) {
        case kIsolationReadUncommittedLevel:
            return "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
        case kIsolationReadCommittedLevel:
            return "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
        default:
            return {};
        }
    }

    void explainOpenFailure(std::vector<ErrorRecord>& records, const std::string& source) const override {
        (void)source;
        mapNatives(records);
        // An unknown database comes as 4060 followed by the login's 18456; FreeTDS lists them the other way
        // round. The database is the cause, and the first entry is what callers read.
        auto it = std::find_if(records.begin(), records.end(), [](const ErrorRecord& r) {
            return r.nativeError == err::kNativeCannotOpenDatabase;
        });
        if (it != records.end() && it != records.begin()) std::rotate(records.begin(), it, it + 1);
        // A login that failed on the encryption or the certificate: the first entry says which setting
        // to change, then what the driver said.
        SqlServerOptions options;
        try {
            options = SqlServerOptions::fromSettingsFile();
        } catch (const DbException&) {
        }
        if (records.empty()) return;
        if (auto advice = encryptionAdvice(records, driverName_, options)) {
            ErrorRecord first = records.front();
            first.description = *advice; // the driver's words stay as its engine text, for the log
            records.insert(records.begin(), std::move(first));
        }
    }

    void mapNatives(std::vector<ErrorRecord>& records) const override {
        // SQL Server 2019 and later report truncation as 2628 (naming the column), older ones as 8152.
        for (auto& r : records)
            if (r.nativeError == 2628) r.nativeError = err::kNativeTruncation;
    }

    // FreeTDS's own numbers for a link that failed under it: 20004 read failed, 20006 write failed, 20009
    // unable to connect, 20017 unexpected end of data, 20020 bad token (out of step with the server). The
    // server has messages of those numbers too, so they count only where the driver cannot tell.
    LinkSign linkSign(const ErrorRecord& r) const override {
        if (const LinkSign every = Driver::linkSign(r); every != LinkSign::None) return every;
        switch (r.nativeError) {
        case 20004:
        case 20006:
        case 20009:
        case 20017:
        case 20020:
            return LinkSign::LostUnlessAlive;
        default:
            return LinkSign::None;
        }
    }

private:
    std::string driverName_;
};

} // namespace

std::unique_ptr<Driver> makeSqlServerDriver(const std::string& driverName) {
    return std::make_unique<SqlServerDriver>(driverName);
}

} // namespace ocnp::data::odbc

// SQL Server, through FreeTDS on Linux or Microsoft's driver on Windows: statements go as they are, and the
// server's own numbers are already the layer's.
#include "data/engines/odbc/OdbcDriver.h"
#include "data/engines/odbc/OdbcSqlServer.h"

#include <algorithm>

namespace ocnp::data::odbc {

namespace {

class SqlServerDriver : public Driver {
public:
    explicit SqlServerDriver(std::string driverName) : driverName_(std::move(driverName)) {}

    // The system writes dates as 'dd/mm/yyyy'. The server reads such texts in the order of the session's
    // language, which is the login's (FreeTDS logs in as us_english: month first) unless the session says
    // otherwise, so every session says so, reconnections included.
    std::vector<std::string> sessionSetup() const override { return {"SET DATEFORMAT dmy"}; }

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
            first.description = *advice + " (" + first.description + ")";
            records.insert(records.begin(), std::move(first));
        }
    }

    void mapNatives(std::vector<ErrorRecord>& records) const override {
        // SQL Server 2019 and later report truncation as 2628 (naming the column), older ones as 8152.
        for (auto& r : records)
            if (r.nativeError == 2628) r.nativeError = err::kNativeTruncation;
    }

private:
    std::string driverName_;
};

} // namespace

std::unique_ptr<Driver> makeSqlServerDriver(const std::string& driverName) {
    return std::make_unique<SqlServerDriver>(driverName);
}

} // namespace ocnp::data::odbc

// SQL Server, through FreeTDS on Linux or Microsoft's driver on Windows: statements go as they are, and the
// server's own numbers are already the layer's.
#include "data/engines/odbc/OdbcDriver.h"

#include <algorithm>

namespace ocnp::data::odbc {

namespace {

class SqlServerDriver : public Driver {
public:
    // The system writes dates as 'dd/mm/yyyy'. The server reads such texts in the order of the session's
    // language, which is the login's (FreeTDS logs in as us_english: month first) unless the session says
    // otherwise, so every session says so, reconnections included.
    std::vector<std::string> sessionSetup() const override { return {"SET DATEFORMAT dmy"}; }
    // A deadlock victim's transaction is rolled back by the server, which the driver does not learn.
    std::optional<std::string> transactionCountQuery() const override { return "SELECT @@TRANCOUNT"; }
    std::string insertedIdentityQuery() const override { return "SELECT SCOPE_IDENTITY() AS Id"; }

    void explainOpenFailure(std::vector<ErrorRecord>& records, const std::string& source) const override {
        (void)source;
        mapNatives(records);
        // An unknown database comes as 4060 followed by the login's 18456; FreeTDS lists them the other way
        // round. The database is the cause, and the first entry is what callers read.
        auto it = std::find_if(records.begin(), records.end(), [](const ErrorRecord& r) {
            return r.nativeError == err::kNativeCannotOpenDatabase;
        });
        if (it != records.end() && it != records.begin()) std::rotate(records.begin(), it, it + 1);
    }

    void mapNatives(std::vector<ErrorRecord>& records) const override {
        // SQL Server 2019 and later report truncation as 2628 (naming the column), older ones as 8152.
        for (auto& r : records)
            if (r.nativeError == 2628) r.nativeError = err::kNativeTruncation;
    }
};

} // namespace

std::unique_ptr<Driver> makeSqlServerDriver() {
    return std::make_unique<SqlServerDriver>();
}

} // namespace ocnp::data::odbc

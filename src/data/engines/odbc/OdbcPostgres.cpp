// PostgreSQL through psqlODBC (the reliability tests' server): its SQL states in SQL Server numbering, and
// the system's 'dd/mm/yyyy' dates read day first.
#include "data/engines/odbc/OdbcDriver.h"

namespace ocnp::data::odbc {

namespace {

class PostgresDriver : public Driver {
public:
    std::vector<std::string> sessionSetup() const override { return {"SET DateStyle TO ISO, DMY"}; }

    void mapNatives(std::vector<ErrorRecord>& records) const override {
        mapByState(records);
        for (auto& r : records) {
            // The server ended the session (shut down, crashed, or not yet accepting): in SQL Server
            // numbering the general network error, which is a lost link (Driver::linkSign).
            if (r.sqlState == "57P01" || r.sqlState == "57P02" || r.sqlState == "57P03")
                r.nativeError = err::kNativeNetwork;
        }
    }
};

} // namespace

std::unique_ptr<Driver> makePostgresDriver() {
    return std::make_unique<PostgresDriver>();
}

} // namespace ocnp::data::odbc

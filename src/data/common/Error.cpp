/*
 * Builds the exception that carries a failure's records, and applies and reads the lost-connection
 * verdict that engines leave on those records. isConnectionLost() decides from the driver's signs
 * and its own view of the link. markConnectionLost() then puts lostConnectionRecord()'s entry
 * first. reportsLostConnection() later looks only at the first entry's native number.
 */
#include "data/common/Error.h"

namespace ocnp::data {

DbException::DbException(long number, std::string description, std::string source,
                         std::vector<ErrorRecord> records)
    : RaisedError(number, std::move(description), std::move(source)), records_(std::move(records)) {}

bool isConnectionLost(const std::vector<ErrorRecord>& records,
                      const std::function<LinkSign(const ErrorRecord&)>& signOf,
                      std::optional<bool> linkDead) {
    // A driver that reports the link dead settles the verdict before any record is read. linkDead
    // == false only stops LostUnlessAlive records from counting.
    if (linkDead == true) return true;
    for (const auto& r : records) {
        switch (signOf(r)) {
        case LinkSign::Lost:
            return true;
        case LinkSign::LostUnlessAlive:
            if (!linkDead.has_value()) return true;
            break;
        case LinkSign::None:
            break;
        }
    }
    return false;
}

ErrorRecord lostConnectionRecord(std::string description, std::string source) {
    return ErrorRecord{err::kUnspecified, std::move(description), std::move(source), "08S01",
                       err::kNativeNetwork};
}

void markConnectionLost(std::vector<ErrorRecord>& records, const std::string& source) {
    // Every record is renumbered, so a handler sees kUnspecified whichever record it reads.
    for (auto& r : records)
        r.number = err::kUnspecified;
    // Only the first record is checked, so a network record further down still gets another one
    // inserted in front of it.
    if (!reportsLostConnection(records))
        records.insert(
            records.begin(),
            lostConnectionRecord("Error general de red. Se perdió la conexión con el servidor.", source));
}

bool reportsLostConnection(const std::vector<ErrorRecord>& records) {
    return !records.empty() && records.front().nativeError == err::kNativeNetwork;
}

bool reportsLostConnection(const Errors& errors) {
    return !errors.empty() && errors.item(0).nativeError == err::kNativeNetwork;
}

bool mayBeLostConnection(long errorNumber) {
    return errorNumber == err::kUnspecified || errorNumber == err::kInvalidConnection ||
           errorNumber == err::kObjectClosed;
}

} // namespace ocnp::data

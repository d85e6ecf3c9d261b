#include "data/common/Error.h"

namespace ocnp::data {

DbException::DbException(long number, std::string description, std::string source,
                         std::vector<ErrorRecord> records)
    : RaisedError(number, std::move(description), std::move(source)), records_(std::move(records)) {}

bool isConnectionLost(const std::vector<ErrorRecord>& records) {
    for (const auto& r : records) {
        if (r.sqlState.size() >= 2 && r.sqlState[0] == '0' && r.sqlState[1] == '8') return true;
        switch (r.nativeError) {
        case 11:
        case 20004:
        case 20006:
        case 20009:
        case 20017:
        case 20020:
        case 10054:
        case 104: return true;
        default: break;
        }
    }
    return false;
}

} // namespace ocnp::data

#pragma once
// The error list of a connection and the error raised to a caller, as the system's routines read them.
#include "base/Steps.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace ocnp::data {

// Error numbers the system tests.
namespace err {
constexpr long kUnspecified = -2147467259;      // 0x80004005
constexpr long kCommandError = -2147217900;     // 0x80040E14
constexpr long kMissingObject = -2147217865;    // 0x80040E37
constexpr long kIntegrity = -2147217873;        // 0x80040E2F
constexpr long kAuthFailed = -2147217843;    // 0x80040E4D: the server refused the login or the database
constexpr long kNoConnection = -2147221503;     // 0x80040001, raised by the data layer itself
constexpr long kRowNotFound = -2147217864;      // 0x80040E38, the row to change or delete is gone
constexpr long kRowNotUnique = -2147217887;     // 0x80040E21, the row to change cannot be told from others
constexpr long kObjectClosed = 3704;            // operation not allowed when the object is closed
constexpr long kObjectOpen = 3705;              // operation not allowed when the object is open
constexpr long kInvalidConnection = 3709;       // the connection cannot be used
constexpr long kIllegalOperation = 3219;        // operation not allowed in this context
constexpr long kBofEof = 3021;                  // either BOF or EOF is true
constexpr long kItemNotFound = 3265;            // item not found in the collection
constexpr long kInvalidArgument = 5;            // invalid procedure call or argument
// Native errors (SQL Server numbering, which every engine maps onto).
constexpr long kNativeNetwork = 11;             // general network error
constexpr long kNativeTruncation = 8152;
constexpr long kNativeArithmeticOverflow = 8115; // a number too wide for its type
constexpr long kNativeDuplicateKey = 2627;
constexpr long kNativeConstraint = 547;        // a check, foreign key or other constraint
constexpr long kNativeNullNotAllowed = 515;    // a NULL in a column that takes none
constexpr long kNativeInvalidObject = 208;
constexpr long kNativeInvalidColumn = 207;
constexpr long kNativeSyntax = 102;
constexpr long kNativeCannotOpenDatabase = 4060;
} // namespace err

// One entry of a connection's error list.
struct ErrorRecord {
    long number = 0;         // the error number (an HRESULT-like code such as kCommandError)
    std::string description;
    std::string source;      // the provider's name
    std::string sqlState;    // five characters, e.g. "42S02", "08S01"
    long nativeError = 0;    // the server's own number, SQL Server numbering
};

// The error raised to a caller (what its error handler sees); carries the records that were
// placed on the connection's error list, if any.
class DbException : public RaisedError {
public:
    DbException(long number, std::string description, std::string source = "ocnp",
                std::vector<ErrorRecord> records = {});
    const std::vector<ErrorRecord>& records() const { return records_; }

private:
    std::vector<ErrorRecord> records_;
};

// A connection's error list. Filled by the failing operation, cleared by the caller or at the start
// of the next operation that talks to the provider.
class Errors {
public:
    size_t count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ErrorRecord& item(size_t i) const { return items_.at(i); }
    const ErrorRecord& operator[](size_t i) const { return items_.at(i); }
    void clear() { items_.clear(); }
    void add(ErrorRecord r) { items_.push_back(std::move(r)); }
    void assign(std::vector<ErrorRecord> r) { items_ = std::move(r); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<ErrorRecord> items_;
};

// True when any record says the connection to the server is gone: SQL state class 08, native 11,
// the FreeTDS numbers 20004, 20006, 20009, 20017, 20020, socket errors 10054 and 104.
bool isConnectionLost(const std::vector<ErrorRecord>& records);

} // namespace ocnp::data

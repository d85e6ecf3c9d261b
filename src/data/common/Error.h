#pragma once
// The error list of a connection and the error raised to a caller, as the system's routines read them.
#include "base/Steps.h"

#include <functional>
#include <optional>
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
    ErrorRecord() = default;
    ErrorRecord(long number, std::string description, std::string source, std::string sqlState, long nativeError,
                std::string engineText = {})
        : number(number), description(std::move(description)), source(std::move(source)),
          sqlState(std::move(sqlState)), nativeError(nativeError), engineText(std::move(engineText)) {}

    long number = 0;         // the error number (an HRESULT-like code such as kCommandError)
    std::string description;
    std::string source;      // the provider's name
    std::string sqlState;    // five characters, e.g. "42S02", "08S01"
    long nativeError = 0;    // the server's own number, SQL Server numbering
    // The engine's or driver's own words when the record came from one (for the error log; the operator
    // reads `description`, see EngineText.h); empty for the program's own records.
    std::string engineText;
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

// ---- A lost connection ----
// Each engine decides for its own drivers whether a failure lost the link to the server: each ODBC
// driver in its own file (OdbcDriver.h), the embedded engine from SQLite's result. The layers above read
// only the verdict the engine leaves: the failure's first record is lostConnectionRecord()'s entry.

// What one diagnostic record says of the link, as the driver that wrote it reads it.
enum class LinkSign {
    None,            // nothing about the link
    Lost,            // the link is gone, whatever else is known
    LostUnlessAlive, // a number that is also an ordinary error of some server: the link is gone unless
                     // the driver says it is alive
};

// The verdict on a failure's records, each read by `signOf`. `linkDead` is the driver's own view of the
// link (SQL_ATTR_CONNECTION_DEAD), nullopt when it has none; a dead link is lost whatever the records say.
bool isConnectionLost(const std::vector<ErrorRecord>& records,
                      const std::function<LinkSign(const ErrorRecord&)>& signOf,
                      std::optional<bool> linkDead);

// The entry an engine puts first on a failure's records when the link is gone: SQL state 08S01, native
// error kNativeNetwork, number kUnspecified (the number a handler of a lost connection sees).
ErrorRecord lostConnectionRecord(std::string description, std::string source);
// Gives a lost connection's records that verdict: every entry numbered kUnspecified, and the entry above
// first (the general network error, unless the first entry already is one).
void markConnectionLost(std::vector<ErrorRecord>& records, const std::string& source);

// True when a failure's records (a connection's error list) carry an engine's lost-connection verdict.
bool reportsLostConnection(const std::vector<ErrorRecord>& records);
bool reportsLostConnection(const Errors& errors);
// True when the error number a handler sees may be a lost connection: the engines' kUnspecified (a lost
// link, a failed open), and the connection object's "closed" and "cannot be used".
bool mayBeLostConnection(long errorNumber);

} // namespace ocnp::data

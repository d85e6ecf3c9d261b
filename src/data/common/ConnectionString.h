#pragma once
// Connection strings as the suite writes them: "KEY=value;KEY =value;..." with keys compared
// ignoring case and blanks around them ("Database =EMPRESA" has the key "Database").
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ocnp::data {

class ConnectionString {
public:
    // Never throws: a malformed part (no "=") is kept as a key with an empty value and flagged.
    static ConnectionString parse(const std::string& text);

    // The value of the first of these keys present (case-insensitive), trimmed of blanks.
    std::optional<std::string> get(std::initializer_list<const char*> keys) const;
    std::string getOr(std::initializer_list<const char*> keys, const std::string& fallback) const;
    bool malformed() const { return malformed_; }
    const std::string& malformedPart() const { return malformedPart_; } // the key of the first faulty part
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    const std::string& text() const { return text_; }

    // Which engine the string asks for.
    enum class Kind { Embedded, SqlServer, Oracle, Access, Odbc, Unknown };
    // "(embedded)" as the server (any case) picks the embedded engine whatever the provider;
    // SQLOLEDB / SQL Server providers -> SqlServer; OraOLEDB -> Oracle; Jet -> Access;
    // a "Driver=" or "DSN=" string -> Odbc; anything else Unknown.
    Kind kind() const;
    std::string server() const;   // Server / Data Source / Address
    std::string database() const; // Database / Initial Catalog
    std::string user() const;     // UId / User Id / User
    std::string password() const; // Pwd / Password
    int connectTimeout(int fallback) const;

private:
    std::string text_;
    std::vector<std::pair<std::string, std::string>> items_;
    bool malformed_ = false;
    std::string malformedPart_;
};

} // namespace ocnp::data

/*
 * Splits a "KEY=value;..." string into an ordered list of key/value pairs in parse(), then answers
 * lookups by trying alias keys in the order given, each against every pair in turn. kind(),
 * server(), database(), user(), password() and connectTimeout() all read through get() and
 * getOr(). The first pair that matches an alias wins, so a repeated key later in the string is
 * never returned. A malformed string is recorded only by the key of its first faulty part, so a
 * caller can report it without showing any value.
 */
#include "data/common/ConnectionString.h"

#include "base/AsciiText.h"

#include <cctype>
#include <cstdlib>

namespace ocnp::data {

namespace {

// Only these four characters count as blanks around a key or value; any other control character
// stays in the text.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Walks the text once with a single index, and each pass of the outer loop consumes one part up to
// and including its ";". Example: "Server=a; Database ={x;y}" gives ("Server","a") and
// ("Database","x;y"), with the key trimmed and the ";" inside the braces kept.
ConnectionString ConnectionString::parse(const std::string& text) {
    ConnectionString cs;
    cs.text_ = text;
    // Only the key is kept for messages: a value may be a password.
    auto flag = [&cs](const std::string& key) {
        // Only the first flagged key is kept. Later faults still set malformed_ but leave
        // malformedPart_ as it was.
        if (!cs.malformed_) cs.malformedPart_ = key;
        cs.malformed_ = true;
    };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Key: up to "=" or ";".
        size_t keyStart = i;
        while (i < n && text[i] != '=' && text[i] != ';')
            ++i;
        std::string key = trimWhiteSpace(text.substr(keyStart, i - keyStart));
        // A part with no "=" is kept with an empty value and flagged. An empty part, as in ";;" or
        // a trailing ";", is skipped without a flag.
        if (i >= n || text[i] == ';') {
            if (!key.empty()) {
                cs.items_.emplace_back(key, "");
                flag(key);
            }
            ++i;
            continue;
        }
        ++i; // the "="
        // Blanks after "=" are skipped here so that a quote opening the value is still recognised,
        // as in "Pwd= 'a;b'".
        while (i < n && isBlank(text[i]))
            ++i;
        std::string value;
        if (i < n && (text[i] == '{' || text[i] == '"' || text[i] == '\'')) {
            // A quoted value may hold ";". "}}" inside braces and a doubled quote stand for one character.
            const char close = text[i] == '{' ? '}' : text[i];
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    // A doubled closing character stands for one literal character. "{a}}b}" gives
                    // "a}b", and 'it''s' gives "it's".
                    if (i + 1 < n && text[i + 1] == close) {
                        value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // Inside quotes every character is kept as it is, blanks included, because a
                // quoted value is never trimmed.
                value += text[i++];
            }
            bool stray = false;
            // Only blanks may follow the closing quote before the next ";".
            while (i < n && text[i] != ';') {
                if (!isBlank(text[i])) stray = true;
                ++i;
            }
            // An unclosed quote runs to the end of the text, and what was read so far becomes the
            // value.
            if (!closed || stray) flag(key);
        } else {
            size_t valueStart = i;
            while (i < n && text[i] != ';')
                ++i;
            value = trimWhiteSpace(text.substr(valueStart, i - valueStart));
        }
        // A part like "=x" is still stored with an empty key, and it is flagged with an empty
        // malformedPart_.
        if (key.empty()) flag(key);
        cs.items_.emplace_back(std::move(key), std::move(value));
        if (i < n) ++i; // the ";"
    }
    return cs;
}

// Alias order decides, not position in the string. Example: get({"Server","Data Source"}) on "Data
// Source=a;Server=b" returns "b".
std::optional<std::string> ConnectionString::get(std::initializer_list<const char*> keys) const {
    for (const char* k : keys) {
        for (const auto& [key, value] : items_) {
            if (equalNoCase(key, k)) return value;
        }
    }
    return std::nullopt;
}

std::string ConnectionString::getOr(std::initializer_list<const char*> keys,
                                    const std::string& fallback) const {
    auto v = get(keys);
    return v ? *v : fallback;
}

ConnectionString::Kind ConnectionString::kind() const {
    // The embedded marker is tested before the provider, so it wins over any Provider= value. A
    // Provider matching none of the listed prefixes gives Unknown even when Server= is present.
    // MSDASQL without Driver or DSN gives Unknown as well. Only a string with no Provider falls
    // through to the Driver/DSN and Server tests.
    if (equalNoCase(trimWhiteSpace(server()), "(embedded)")) return Kind::Embedded;
    const std::string provider = getOr({"Provider"}, "");
    if (!provider.empty()) {
        if (startsWithNoCase(provider, "SQLOLEDB") || startsWithNoCase(provider, "SQLNCLI") ||
            startsWithNoCase(provider, "MSOLEDBSQL"))
            return Kind::SqlServer;
        if (startsWithNoCase(provider, "OraOLEDB")) return Kind::Oracle;
        if (startsWithNoCase(provider, "Microsoft.Jet")) return Kind::Access;
        // The OLE DB provider for ODBC carries a plain ODBC string.
        if (startsWithNoCase(provider, "MSDASQL") && (get({"Driver"}) || get({"DSN"}))) return Kind::Odbc;
        return Kind::Unknown;
    }
    if (get({"Driver"}) || get({"DSN"})) return Kind::Odbc;
    if (!server().empty()) return Kind::SqlServer;
    return Kind::Unknown;
}

std::string ConnectionString::server() const {
    return getOr({"Server", "Data Source", "Address", "Addr", "Network Address"}, "");
}

std::string ConnectionString::database() const {
    return getOr({"Database", "Initial Catalog"}, "");
}

std::string ConnectionString::user() const {
    return getOr({"UId", "User Id", "User", "User Name"}, "");
}

std::string ConnectionString::password() const {
    return getOr({"Pwd", "Password"}, "");
}

// Uses the first alias present. A value that is empty, not wholly a base-10 number, negative or
// above 86400 returns fallback. Example: "Connect Timeout=30" gives 30, while "30s" and "-1" give
// fallback.
int ConnectionString::connectTimeout(int fallback) const {
    auto v = get({"Connect Timeout", "Connection Timeout", "Timeout"});
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    if (end == v->c_str() || *end != 0 || n < 0 || n > 86400) return fallback;
    return static_cast<int>(n);
}

} // namespace ocnp::data

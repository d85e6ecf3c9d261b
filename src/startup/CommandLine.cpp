#include "startup/CommandLine.h"

#include "base/AsciiText.h"
#include "base/Cp1252.h"

#include <string_view>

namespace ocnp::startup {

namespace {

constexpr std::string_view kParametroAdicional = "@ParametroAdicional";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Keys are ASCII; the bytes of other characters never fold onto them.
size_t findKey(const std::string& text, std::string_view key) {
    if (key.empty() || key.size() > text.size()) return std::string::npos;
    for (size_t i = 0; i + key.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < key.size() && asciiLower(text[i + j]) == asciiLower(key[j]))
            ++j;
        if (j == key.size()) return i;
    }
    return std::string::npos;
}

std::string withoutEquals(std::string s) {
    std::erase(s, '=');
    return s;
}

// Letters of ASCII and Latin-1 folded to lower case, as the suite compares names and passwords.
std::u32string folded(const std::string& utf8) {
    std::u32string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        long cp = decodeUtf8(utf8, pos);
        // A stray byte keeps its own identity, above the range of characters.
        if (cp < 0)
            cp = 0x110000 + static_cast<unsigned char>(utf8[pos - 1]);
        else if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7))
            cp += 0x20;
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return folded(a) == folded(b);
}

} // namespace

KeyValue extractKey(const std::string& line, const std::string& key) {
    KeyValue kv;
    size_t at = findKey(line, key);
    if (at == std::string::npos) return kv;
    kv.present = true;
    size_t start = at + key.size();
    size_t semicolon = line.find(';', at);
    if (semicolon != std::string::npos) {
        kv.closed = true;
        kv.value = trimSpaces(withoutEquals(line.substr(start, semicolon - start)));
    } else if (findKey(key, kParametroAdicional) == 0 && key.size() == kParametroAdicional.size()) {
        // Unclosed, this one item still gives the 19 characters after its key.
        kv.value = trimSpaces(withoutEquals(line.substr(start, kParametroAdicional.size())));
    }
    return kv;
}

CommandLineValues parseCommandLine(const std::string& line) {
    CommandLineValues v;
    auto take = [&](const char* key, std::string& target) {
        KeyValue kv = extractKey(line, key);
        if (kv.present && !kv.closed && key != kParametroAdicional) v.invalidArgument = true;
        if (kv.present) target = kv.value;
        return kv;
    };
    take("@ParametroAdicional", v.ParametroAdicional);
    take("@Server", v.server);
    take("@DbName", v.database);
    // "@Usuario" is also the start of "@UsuarioLogeado": when that item comes first, the plain text
    // search finds it, and the user reads "Logeado" and the logged user's name.
    take("@Usuario", v.user);
    std::string logeado;
    v.usuarioLogeadoPresent = take("@UsuarioLogeado", logeado).present;
    KeyValue password = take("@Password", v.password);

    v.UsuarioIngresado = v.usuarioLogeadoPresent ? logeado : trimSpaces(v.user);
    if (trimSpaces(v.UsuarioIngresado).empty()) v.UsuarioIngresado = trimSpaces(v.user);

    if (password.present)
        v.PasswordIngresada = equalsIgnoringCase(v.password, v.database) ? std::string("* *") : v.password;

    std::string server = trimSpaces(v.server);
    if (!server.empty() && server[0] == '#') {
        v.oracle = true;
        v.server = server.substr(1);
        v.connectionString = "Provider=OraOLEDB.Oracle.1;Data Source=" + v.database + ";User Id=" + v.user +
                             ";Password=" + v.password + ";";
    }
    return v;
}

std::string ObtieneIP(const std::string& server) {
    std::string s = server;
    size_t slash = s.find('/');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    size_t colon = s.find(':');
    if (colon != std::string::npos) s = s.substr(0, colon);
    return s;
}

std::string parametrosDetail(const std::string& server, const std::string& database, const std::string& user,
                             const std::string& usuarioIngresado) {
    return "Server=" + server + " Db=" + database + " Usuario=" + user +
           " UsuarioLogeado=" + usuarioIngresado;
}

std::string obtieneIpDetail(const std::string& server) {
    return "Servidor=" + server + " IP=" + ObtieneIP(server);
}

} // namespace ocnp::startup

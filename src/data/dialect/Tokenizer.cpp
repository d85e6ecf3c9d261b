/*
 * Cuts T-SQL text into tokens in one forward pass. The first character at the current position
 * decides which helper reads the token, and each helper returns the index just past what it
 * consumed. Comments and blanks produce no token, but any line break they hold still counts. The
 * `newLine` flag carries "a line break since the last token" into `push`, which fills in
 * `lineStart` for the new token and `lineEnd` for the one before it. Unclosed comments, literals
 * and quoted names stop the pass through `throwSyntax`.
 */
#include "data/dialect/Tokenizer.h"

#include "data/common/Error.h"

#include <cctype>

namespace ocnp::data::dialect {

namespace {

// Bytes of 0x80 and above count as letters, so a multi-byte UTF-8 name stays one word, and "#name"
// also reads as a single word.
bool isWordStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80;
}
bool isWordChar(unsigned char c) {
    // '$' and '@' may continue a word but cannot start one; a leading '@' is read as a Variable in
    // `tokenize`.
    return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80;
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Past the block comment that opens at `i` (T-SQL block comments nest); a line break inside it sets
// `newLine`.
size_t blockCommentEnd(const std::string& sql, size_t i, bool& newLine) {
    const size_t n = sql.size();
    int depth = 0;
    while (i < n) {
        if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
            ++depth;
            i += 2;
        } else if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
            i += 2;
            if (--depth == 0) break;
        } else {
            // A line break inside the comment makes the next token a line start, as if the comment
            // were blank lines.
            if (sql[i] == '\n' || sql[i] == '\r') newLine = true;
            ++i;
        }
    }
    // Input that ends while depth is still above zero is an unclosed comment.
    if (depth != 0) throwSyntax("Comentario sin cerrar (falta */) / Unclosed comment");
    return i;
}

// Past the closing apostrophe of the literal whose opening one is at `start` (a doubled apostrophe is
// part of the text).
size_t stringEnd(const std::string& sql, size_t start) {
    const size_t n = sql.size();
    size_t j = start + 1;
    bool closed = false;
    while (j < n) {
        if (sql[j] == '\'') {
            // In "'it''s'" the pair "''" is stepped over as text. The returned index is past the
            // final apostrophe, so the caller's substring keeps both outer apostrophes.
            if (j + 1 < n && sql[j + 1] == '\'') {
                j += 2;
                continue;
            }
            closed = true;
            ++j;
            break;
        }
        ++j;
    }
    if (!closed) throwSyntax("Texto sin cerrar (falta un apostrofo) / Unclosed quotation mark");
    return j;
}

// Past the [bracketed] or "double quoted" name that opens at `i`; the name itself, its doubled closing
// characters made single, goes into `name`.
size_t quotedNameEnd(const std::string& sql, size_t i, std::string& name) {
    const size_t n = sql.size();
    const char open = sql[i];
    const char close = open == '[' ? ']' : '"';
    size_t j = i + 1;
    bool closed = false;
    while (j < n) {
        if (sql[j] == close) {
            if (j + 1 < n && sql[j + 1] == close) {
                // A doubled closing character becomes one in the name, so "[a]]b]" gives the name
                // a]b.
                name += close;
                j += 2;
                continue;
            }
            closed = true;
            ++j;
            break;
        }
        name += sql[j++];
    }
    if (!closed) {
        throwSyntax(open == '[' ? "Nombre entre corchetes sin cerrar (falta ]) / Unclosed bracket"
                                : "Nombre entre comillas sin cerrar / Unclosed double quote");
    }
    return j;
}

// Past the number that starts at `i`: 0x and hexadecimal digits, or digits with an optional fraction
// and exponent.
size_t numberEnd(const std::string& sql, size_t i) {
    const size_t n = sql.size();
    size_t j = i;
    // A hexadecimal number ends at its last hex digit and never takes a fraction or exponent, so
    // "0x1F" is read whole.
    if (sql[i] == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit(static_cast<unsigned char>(sql[j])))
            ++j;
        return j;
    }
    while (j < n && isDigit(static_cast<unsigned char>(sql[j])))
        ++j;
    if (j < n && sql[j] == '.') {
        ++j;
        while (j < n && isDigit(static_cast<unsigned char>(sql[j])))
            ++j;
    }
    // The exponent is consumed only when a digit follows "e", an optional sign in between: "1e+5"
    // is one number, but in "1e" the number stops at "1" and "e" becomes a word.
    if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        if (k < n && isDigit(static_cast<unsigned char>(sql[k]))) {
            j = k;
            while (j < n && isDigit(static_cast<unsigned char>(sql[j])))
                ++j;
        }
    }
    return j;
}

// Past the word characters from `j` on.
size_t wordEnd(const std::string& sql, size_t j) {
    while (j < sql.size() && isWordChar(static_cast<unsigned char>(sql[j])))
        ++j;
    return j;
}

// The operator or mark at `i`: two characters when they make one of T-SQL's two-character operators.
std::string punctuationAt(const std::string& sql, size_t i) {
    // Only the pairs listed here join into one token, so "<=" is one token while "=<" gives "="
    // then "<".
    static const char* const twoChar[] = {"<=", ">=", "<>", "!=", "!<", "!>", "::"};
    std::string op(1, sql[i]);
    if (i + 1 < sql.size()) {
        const std::string two = sql.substr(i, 2);
        for (const char* t : twoChar) {
            if (two == t) op = two;
        }
    }
    return op;
}

} // namespace

void throwSyntax(const std::string& description) {
    // Both the exception and its single error record carry the command error code, SQLSTATE 42000
    // and the native syntax number.
    throw DbException(err::kCommandError, description, "ocnp",
                      {ErrorRecord{err::kCommandError, description, "ocnp", "42000", err::kNativeSyntax}});
}

// The keyword must already be upper case. Each character of the token is upper-cased before
// comparing, and the lengths must match, so "selectx" does not match "SELECT".
bool isWord(const Token& t, const char* kw) {
    if (t.kind != TokenKind::Word) return false;
    size_t i = 0;
    for (; kw[i] != 0; ++i) {
        if (i >= t.text.size()) return false;
        char c = t.text[i];
        if (upperAscii(c) != kw[i]) return false;
    }
    return i == t.text.size();
}

std::vector<Token> tokenize(const std::string& sql) {
    std::vector<Token> out;
    const size_t n = sql.size();
    size_t i = 0;
    // Starting as true makes the very first token a line start.
    bool newLine = true; // a line break since the previous token (or the start)
    auto push = [&](TokenKind kind, std::string text) {
        // A token that begins a new line closes the line of the token before it.
        if (!out.empty() && newLine) out.back().lineEnd = true;
        out.push_back(Token{kind, std::move(text), newLine, false});
        newLine = false;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (c == '\n' || c == '\r') {
            newLine = true;
            ++i;
        } else if (c <= ' ' || c == 0x7f) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line comment stops before its line break, so the next pass through the loop
            // still sets `newLine`.
            while (i < n && sql[i] != '\n' && sql[i] != '\r')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            i = blockCommentEnd(sql, i, newLine);
        } else if (c == '\'' || ((c == 'N' || c == 'n') && i + 1 < n && sql[i + 1] == '\'')) {
            // For N'...' the text starts at the apostrophe, so it holds no N; the prefix survives
            // only as the `national` flag.
            const size_t start = (c == '\'') ? i : i + 1;
            const size_t j = stringEnd(sql, start);
            push(TokenKind::String, sql.substr(start, j - start));
            out.back().national = c != '\'';
            i = j;
        } else if (c == '[' || c == '"') {
            std::string name;
            const size_t j = quotedNameEnd(sql, i, name);
            push(TokenKind::Quoted, std::move(name));
            i = j;
        } else if (c == '@') {
            // `wordEnd` accepts '@', so "@@ROWCOUNT" stays one Variable; a lone "@" gives the
            // Variable "@".
            const size_t j = wordEnd(sql, i + 1);
            push(TokenKind::Variable, sql.substr(i, j - i));
            i = j;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(static_cast<unsigned char>(sql[i + 1])))) {
            const size_t j = numberEnd(sql, i);
            push(TokenKind::Number, sql.substr(i, j - i));
            i = j;
        } else if (isWordStart(c)) {
            const size_t j = wordEnd(sql, i + 1);
            push(TokenKind::Word, sql.substr(i, j - i));
            i = j;
        } else {
            std::string op = punctuationAt(sql, i);
            i += op.size();
            push(TokenKind::Punct, std::move(op));
        }
    }
    // The last token closes its line even when no line break follows it.
    if (!out.empty()) out.back().lineEnd = true;
    return out;
}

} // namespace ocnp::data::dialect

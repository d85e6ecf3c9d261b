#pragma once
// Splits T-SQL text into tokens. Comments and blanks are dropped; every token remembers whether it
// was the first on its line (batch separators "GO" stand alone on their line).
#include "base/AsciiText.h"

#include <string>
#include <vector>

namespace ocnp::data::dialect {

enum class TokenKind {
    Word,     // identifier or keyword: letters, digits, _, @, #, $ and any byte above 127
    Quoted,   // a [bracketed] or "double quoted" name; text holds the name itself, unescaped
    String,   // 'text' or N'text'; text holds the literal as SQLite writes it ('' kept)
    Number,   // 12, 12.5, .5, 1e3, 0x1F
    Variable, // @name or @@name
    Punct,    // ( ) , . ; and operators: + - * / % = < > <= >= <> != !< !> & | ^ ~ ::
};

struct Token {
    TokenKind kind = TokenKind::Punct;
    std::string text;
    bool lineStart = false; // first token on its line
    bool lineEnd = false;   // last token on its line
    bool national = false;  // a string written N'...' (its text keeps the apostrophes only)
};

// Throws DbException (command error, native 102) for an unclosed apostrophe, bracket, double quote
// or block comment.
std::vector<Token> tokenize(const std::string& sql);

// Case-insensitive ASCII comparison of a word with an upper-case keyword.
bool isWord(const Token& t, const char* upperKeyword);

// The DbException every reading failure of the translator raises.
[[noreturn]] void throwSyntax(const std::string& description);

} // namespace ocnp::data::dialect

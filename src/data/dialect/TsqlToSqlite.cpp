// T-SQL to SQLite: the text is cut into tokens, the tokens into statements, each statement into a tree
// of parenthesised groups, and every rule rewrites that tree level by level (inner groups first).
#include "data/dialect/TsqlToSqlite.h"

#include "base/AsciiText.h"
#include "data/common/Error.h"
#include "data/dialect/DateText.h"
#include "data/dialect/Tokenizer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

namespace ocnp::data::dialect {

namespace {

// Caps nesting in two places: `buildTree` refuses a "(" once 200 groups are already open, and
// `level` refuses to recurse past depth 200. This bounds the recursion of `level` and of
// `Writer::write`.
constexpr int kMaxNesting = 200;

// A leaf holds one token. With `group` set, the node is a parenthesised group whose items are in
// `kids`; its `tok` is a "(" Punct that is never written itself.
struct Node {
    Token tok;
    bool group = false;
    std::vector<Node> kids;
};
using Nodes = std::vector<Node>;

Node leaf(TokenKind kind, std::string text) {
    return Node{Token{kind, std::move(text)}, false, {}};
}
Node word(std::string text) {
    return leaf(TokenKind::Word, std::move(text));
}
Node punct(std::string text) {
    return leaf(TokenKind::Punct, std::move(text));
}
Node groupOf(Nodes kids) {
    return Node{Token{TokenKind::Punct, "("}, true, std::move(kids)};
}

// Groups are excluded here and in `kw`, because a group's `tok` is also a Punct "(".
bool isPunct(const Node& n, std::string_view p) {
    return !n.group && n.tok.kind == TokenKind::Punct && n.tok.text == p;
}
bool kw(const Node& n, const char* upper) {
    return !n.group && isWord(n.tok, upper);
}
bool kwAny(const Node& n, std::initializer_list<const char*> list) {
    for (const char* k : list) {
        if (kw(n, k)) return true;
    }
    return false;
}
bool kwAny(const Token& t, std::initializer_list<const char*> list) {
    for (const char* k : list) {
        if (isWord(t, k)) return true;
    }
    return false;
}

// Words that never name a column or a value.
const std::set<std::string>& reservedWords() {
    // These words are compared in upper case. They separate names from keywords in `isName`,
    // decide quoting in `isPlainIdentifier`, and decide whether a "(" sticks to the word before it
    // in `Writer`. LEFT, RIGHT, CAST and the like are listed so they do not count as names;
    // `isFunctionKeyword` lets them act as calls where a group follows.
    static const std::set<std::string> words = {"ADD",        "ALL",         "ALTER",
                                                "AND",        "ANY",         "AS",
                                                "ASC",        "BEGIN",       "BETWEEN",
                                                "BY",         "CASE",        "CHECK",
                                                "COLLATE",    "COLUMN",      "COMMIT",
                                                "CONSTRAINT", "CREATE",      "CROSS",
                                                "DECLARE",    "DEFAULT",     "DELETE",
                                                "DESC",       "DISTINCT",    "DROP",
                                                "ELSE",       "END",         "ESCAPE",
                                                "EXCEPT",     "EXEC",        "EXECUTE",
                                                "EXISTS",     "FOREIGN",     "FROM",
                                                "FULL",       "GROUP",       "HAVING",
                                                "IF",         "IN",          "INDEX",
                                                "INNER",      "INSERT",      "INTERSECT",
                                                "INTO",       "IS",          "JOIN",
                                                "KEY",        "LIKE",        "LIMIT",
                                                "NOT",        "NULL",        "ON",
                                                "OR",         "ORDER",       "OUTER",
                                                "OVER",       "PERCENT",     "PRIMARY",
                                                "PRINT",      "REFERENCES",  "ROLLBACK",
                                                "SELECT",     "SET",         "SOME",
                                                "TABLE",      "THEN",        "TOP",
                                                "TRAN",       "TRANSACTION", "UNION",
                                                "UNIQUE",     "UPDATE",      "USE",
                                                "VALUES",     "VIEW",        "WHEN",
                                                "WHERE",      "WITH",        "LEFT",
                                                "RIGHT",      "CONVERT",     "CAST",
                                                "TRY_CAST",   "TRY_CONVERT", "COALESCE",
                                                "NULLIF",     "OPTION",      "CURRENT_TIMESTAMP"};
    return words;
}
bool isReserved(const Node& n) {
    return !n.group && n.tok.kind == TokenKind::Word && reservedWords().count(upperAscii(n.tok.text)) > 0;
}
// Reserved words that are also functions when a group follows them.
bool isFunctionKeyword(const Node& n) {
    return kwAny(n, {"LEFT", "RIGHT", "CONVERT", "CAST", "TRY_CAST", "TRY_CONVERT", "COALESCE", "NULLIF"});
}
// A name of a column, table or function (not a keyword).
bool isName(const Node& n) {
    if (n.group) return false;
    // A quoted name is a name even when its text is a keyword, as in [order].
    if (n.tok.kind == TokenKind::Quoted) return true;
    return n.tok.kind == TokenKind::Word && !isReserved(n);
}
bool isComparison(const Node& n) {
    if (n.group || n.tok.kind != TokenKind::Punct) return false;
    static const std::set<std::string> ops = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    return ops.count(n.tok.text) > 0;
}
bool isArithmetic(const Node& n) {
    return isPunct(n, "+") || isPunct(n, "-") || isPunct(n, "*") || isPunct(n, "/") || isPunct(n, "%");
}
bool isPlainIdentifier(const std::string& s) {
    // Only an ASCII letter or '_' followed by letters, digits or '_' qualifies, and never a
    // reserved word. "dbo2" passes, while "my db" and "select" are quoted by `joinName`.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return !reservedWords().count(upperAscii(s));
}
std::string quoteName(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        out += c;
        // An inner double quote is doubled, so a"b is written "a""b".
        if (c == '"') out += '"';
    }
    return out + "\"";
}
// ---------------------------------------------------------------------------------------------------------
// Statements

bool isGoSeparator(const std::vector<Token>& toks, size_t i) {
    // GO separates only when it is first on its line and either ends that line or is followed by a
    // number that does ("GO 5"). A GO in the middle of a line stays in the statement.
    if (!isWord(toks[i], "GO") || !toks[i].lineStart) return false;
    if (toks[i].lineEnd) return true;
    return i + 1 < toks.size() && toks[i + 1].kind == TokenKind::Number && toks[i + 1].lineEnd;
}

bool startsStatement(const Token& t, const std::vector<Token>& cur, bool sawValues, bool sawSet) {
    // Called only with a non-empty `cur`, since it reads `cur.back()`. It decides whether a word
    // at depth 0 begins a new statement when no ";" came before it. INSERT/DELETE/UPDATE after
    // OF/FOR/AFTER/ON stay in the trigger text. "ALTER TABLE t DROP ..." stays one statement.
    // "DROP TABLE IF EXISTS" keeps its IF.
    const Token& prev = cur.back();
    const Token& first = cur.front();
    if (isWord(t, "INSERT")) return !kwAny(prev, {"OF", "FOR", "AFTER"});
    if (isWord(t, "DELETE") || isWord(t, "UPDATE")) return !kwAny(prev, {"ON", "OF", "FOR", "AFTER"});
    if (kwAny(t, {"CREATE", "TRUNCATE", "DECLARE", "PRINT", "EXEC", "EXECUTE", "USE", "COMMIT", "ROLLBACK",
                  "BEGIN"})) {
        return true;
    }
    if (kwAny(t, {"DROP", "ALTER"})) return !isWord(first, "ALTER");
    if (isWord(t, "SET")) {
        // In an UPDATE the first SET belongs to it (`sawSet` is still false here); a later SET
        // starts a new statement.
        if (isWord(first, "UPDATE") && !sawSet) return false;
        if (isWord(first, "ALTER")) return false;
        return !kwAny(prev, {"DELETE", "UPDATE"});
    }
    if (isWord(t, "IF")) return !kwAny(prev, {"TABLE", "VIEW", "INDEX", "PROCEDURE", "FUNCTION", "TRIGGER"});
    if (isWord(t, "SELECT")) {
        if (kwAny(prev, {"UNION", "ALL", "EXCEPT", "INTERSECT", "AS"})) return false;
        // "INSERT INTO t SELECT ..." stays whole; once VALUES has been seen, a SELECT starts the
        // next statement.
        if (isWord(first, "INSERT") && !sawValues) return false;
        return !kwAny(first, {"CREATE", "ALTER", "WITH", "DECLARE"});
    }
    return false;
}

std::vector<std::vector<Token>> splitStatements(const std::vector<Token>& toks) {
    // Splits only at parenthesis depth 0, so keywords and ";" inside parentheses never cut a
    // statement. The depth never goes below zero; an unmatched ")" is kept in the statement so
    // that `buildTree` can report it.
    std::vector<std::vector<Token>> out;
    std::vector<Token> cur;
    int depth = 0;
    bool sawValues = false, sawSet = false;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(std::move(cur));
        cur.clear();
        sawValues = sawSet = false;
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (depth == 0) {
            if (t.kind == TokenKind::Punct && t.text == ";") {
                flush();
                continue;
            }
            if (isGoSeparator(toks, i)) {
                flush();
                // Skips the repeat count of "GO n"; the count itself is not used.
                if (!t.lineEnd) ++i; // a repeat count
                continue;
            }
            // The test runs before `t` is added, so `t` becomes the first token of the next
            // statement.
            if (!cur.empty() && t.kind == TokenKind::Word && startsStatement(t, cur, sawValues, sawSet))
                flush();
            if (isWord(t, "VALUES")) sawValues = true;
            if (isWord(t, "SET")) sawSet = true;
        }
        if (t.kind == TokenKind::Punct && t.text == "(") ++depth;
        if (t.kind == TokenKind::Punct && t.text == ")" && depth > 0) --depth;
        cur.push_back(t);
    }
    flush();
    return out;
}

Nodes buildTree(const std::vector<Token>& toks) {
    // Keeps one open level per unclosed "(". A ")" wraps the top level into a group and appends it
    // to the level below. "f(a,(b))" gives [f, group[a, ",", group[b]]]; the parenthesis tokens
    // themselves are not kept.
    std::vector<Nodes> stack(1);
    for (const Token& t : toks) {
        if (t.kind == TokenKind::Punct && t.text == "(") {
            if (stack.size() > kMaxNesting) throwSyntax("Demasiados parentesis anidados / Nesting too deep");
            stack.emplace_back();
        } else if (t.kind == TokenKind::Punct && t.text == ")") {
            if (stack.size() == 1) throwSyntax("Parentesis de cierre sin apertura / Unmatched ')'");
            Node g = groupOf(std::move(stack.back()));
            stack.pop_back();
            stack.back().push_back(std::move(g));
        } else {
            stack.back().push_back(Node{t, false, {}});
        }
    }
    if (stack.size() != 1) throwSyntax("Parentesis sin cerrar (falta ')') / Unclosed parenthesis");
    return std::move(stack.front());
}

// ---------------------------------------------------------------------------------------------------------
// Output

class Writer {
public:
    // Writes the nodes back as text with one space between items. No space goes before ",", ".",
    // ";" or ")", and none after "(" or ".". So a "." chain joins into "a.b", and a comma list
    // reads "a, b".
    void write(const Nodes& nodes) {
        for (const Node& n : nodes)
            write(n);
    }
    void write(const Node& n) {
        if (n.group) {
            // A call or a column list sticks to its name; elsewhere the group stands apart.
            const bool stick = lastKind_ == TokenKind::Word ? !reservedWords().count(upperAscii(last_))
                                                            : lastKind_ == TokenKind::Quoted;
            put("(", TokenKind::Punct, !stick);
            write(n.kids);
            put(")", TokenKind::Punct, false);
            return;
        }
        const Token& t = n.tok;
        switch (t.kind) {
        case TokenKind::Quoted:
            // Quoted names are written back between double quotes, with inner double quotes
            // doubled.
            put(quoteName(t.text), t.kind, true);
            break;
        case TokenKind::Punct: {
            const bool tight = t.text == "," || t.text == "." || t.text == ";";
            put(t.text, t.kind, !tight);
            break;
        }
        default:
            put(t.text, t.kind, true);
            break;
        }
    }
    std::string text() const { return out_; }

private:
    void put(const std::string& s, TokenKind kind, bool spaceBefore) {
        // `last_` holds the text just written. For a group that is "(", which keeps its first item
        // tight against it.
        if (!out_.empty() && spaceBefore && last_ != "(" && last_ != ".") out_ += ' ';
        out_ += s;
        last_ = s;
        lastKind_ = kind;
    }
    std::string out_;
    std::string last_;
    TokenKind lastKind_ = TokenKind::Punct;
};

// ---------------------------------------------------------------------------------------------------------
// Rewriting

enum class Role { Plain, InList, ValuesRow, Arguments };

// Keeps `ctx_` by reference, so the context must outlive the Translator. `schemas_` is shared by
// every statement given to the same Translator.
class Translator {
public:
    explicit Translator(const TranslationContext& ctx) : ctx_(ctx) {}

    // One statement; returns the SQLite statements it becomes (none for a dropped statement).
    std::vector<std::string> statement(const std::vector<Token>& toks) {
        // Works on a copy so the keyword edits below leave the caller's tokens unchanged.
        std::vector<Token> t = toks;
        if (t.empty()) return {};
        if (isWord(t[0], "BEGIN")) {
            // BEGIN TRAN, BEGIN TRANSACTION and BEGIN DISTRIBUTED TRAN become "BEGIN". Any other
            // BEGIN, including BEGIN alone, throws.
            if (t.size() >= 2 &&
                kwAny(t[t.size() > 2 && isWord(t[1], "DISTRIBUTED") ? 2 : 1], {"TRAN", "TRANSACTION"})) {
                return {"BEGIN"};
            }
            throwSyntax("Bloques BEGIN ... END no soportados / BEGIN ... END blocks are not supported");
        }
        if (isWord(t[0], "COMMIT")) return {"COMMIT"};
        if (isWord(t[0], "ROLLBACK")) return {"ROLLBACK"};
        if (isWord(t[0], "PRINT")) return {};
        // Session options are dropped entirely (SET TRANSACTION ... included). Any other SET, such
        // as "SET @x = 1", goes on to the tree.
        if (isWord(t[0], "SET") && t.size() >= 2 && t[1].kind == TokenKind::Word) {
            static const std::initializer_list<const char*> options = {"NOCOUNT",
                                                                       "DATEFORMAT",
                                                                       "ANSI_NULLS",
                                                                       "ANSI_WARNINGS",
                                                                       "ANSI_PADDING",
                                                                       "QUOTED_IDENTIFIER",
                                                                       "ARITHABORT",
                                                                       "XACT_ABORT",
                                                                       "LANGUAGE",
                                                                       "DATEFIRST",
                                                                       "LOCK_TIMEOUT",
                                                                       "TRANSACTION",
                                                                       "CONCAT_NULL_YIELDS_NULL",
                                                                       "NUMERIC_ROUNDABORT",
                                                                       "DEADLOCK_PRIORITY"};
            if (kwAny(t[1], options)) return {};
        }
        // "TRUNCATE TABLE t" is rewritten in place to "DELETE FROM t", which the DELETE check
        // below then leaves alone.
        if (isWord(t[0], "TRUNCATE") && t.size() >= 2 && isWord(t[1], "TABLE")) {
            t[0].text = "DELETE";
            t[1].text = "FROM";
        }
        if (isWord(t[0], "DELETE") && (t.size() < 2 || !isWord(t[1], "FROM"))) {
            // Handles "DELETE t WHERE ..."; the added token carries no line flags, which only
            // `splitStatements` reads and which has already run.
            t.insert(t.begin() + 1, Token{TokenKind::Word, "FROM"});
        }
        if (isWord(t[0], "INSERT") && (t.size() < 2 || !isWord(t[1], "INTO"))) {
            t.insert(t.begin() + 1, Token{TokenKind::Word, "INTO"});
        }
        // The tree is built after the keyword edits. `level` rewrites it depth-first. The ALTER
        // TABLE and CREATE TABLE handling then runs on the rewritten top level; "nodes.size() > 3"
        // needs at least "ALTER TABLE t ADD" or a name and column group.
        Nodes nodes = buildTree(t);
        level(nodes, Role::Plain, 0);
        // Nothing left once the hints are gone ("WITH (NOLOCK)" alone): SQL Server rejects it too.
        if (nodes.empty()) throwSyntax("Sentencia sin contenido / Statement without content");
        // One ALTER TABLE ... ADD of several columns can turn into several statements.
        if (kw(nodes[0], "ALTER") && nodes.size() > 3 && kw(nodes[1], "TABLE")) return alterTable(nodes);
        if (kw(nodes[0], "CREATE") && nodes.size() > 3 && kw(nodes[1], "TABLE")) createTable(nodes);
        Writer w;
        w.write(nodes);
        return {w.text()};
    }

private:
    // Rewrites one level (the items between a pair of parentheses, or a whole statement).
    void level(Nodes& L, Role role, int depth) {
        // The first step is `removeHints`, so hint groups are gone before they would be recursed
        // into or rewritten.
        if (depth > kMaxNesting) throwSyntax("Demasiados parentesis anidados / Nesting too deep");
        removeHints(L);
        bool afterValues = false;
        for (size_t i = 0; i < L.size(); ++i) {
            // Once VALUES appears, `afterValues` stays set for the rest of the level, so each
            // "(...)" after VALUES or after a comma there counts as a row.
            if (kw(L[i], "VALUES")) afterValues = true;
            if (!L[i].group) continue;
            Role r = Role::Plain;
            const Node* prev = i > 0 ? &L[i - 1] : nullptr;
            // The role passed to a group depends on what precedes it: IN gives an IN list, a name
            // or function keyword gives call arguments, and anything else gives Plain. Inner
            // groups are rewritten before the passes of this level run.
            if (prev && kw(*prev, "IN")) {
                r = Role::InList;
            } else if (afterValues && prev && (kw(*prev, "VALUES") || isPunct(*prev, ","))) {
                r = Role::ValuesRow;
            } else if (prev && (isName(*prev) || isFunctionKeyword(*prev))) {
                r = Role::Arguments;
            }
            level(L[i].kids, r, depth + 1);
        }
        // The order matters. `names` first collapses "dbo.ISNULL" into the single word "ISNULL",
        // so `functions` can see it. `orderByOutputColumns` relies on those collapsed "q.c" words.
        // `additions` runs last, so the operands it wraps already hold the rewritten calls.
        names(L);
        orderByOutputColumns(L);
        dateLiterals(L, role);
        functions(L);
        top(L);
        additions(L);
    }

    // with(nolock), WITH (NOLOCK, INDEX(x)), a bare (nolock) after a table, OPTION (...).
    static bool isHintGroup(const Node& g) {
        // Every item must be a hint keyword, ",", "=", a number or a nested group, and there must
        // be at least one hint keyword. "(NOLOCK, INDEX(ix))" qualifies; "(a)" does not.
        if (!g.group || g.kids.empty()) return false;
        bool anyHint = false;
        for (size_t i = 0; i < g.kids.size(); ++i) {
            const Node& k = g.kids[i];
            if (isPunct(k, ",") || isPunct(k, "=") || k.group || k.tok.kind == TokenKind::Number) continue;
            if (kwAny(k, {"NOLOCK", "READUNCOMMITTED", "UPDLOCK", "ROWLOCK", "PAGLOCK", "TABLOCK", "TABLOCKX",
                          "HOLDLOCK", "NOWAIT", "READPAST", "XLOCK", "SERIALIZABLE", "REPEATABLEREAD",
                          "READCOMMITTED", "NOEXPAND", "FORCESEEK", "FORCESCAN", "INDEX"})) {
                anyHint = true;
                continue;
            }
            return false;
        }
        return anyHint;
    }
    static void removeHints(Nodes& L) {
        for (size_t i = 0; i < L.size();) {
            // WITH is removed only together with a hint group, which leaves "WITH cte AS (...)"
            // alone. OPTION is removed with any group that follows it.
            if ((kw(L[i], "WITH") || kw(L[i], "OPTION")) && i + 1 < L.size() && L[i + 1].group &&
                (kw(L[i], "OPTION") || isHintGroup(L[i + 1]))) {
                L.erase(L.begin() + static_cast<long>(i), L.begin() + static_cast<long>(i) + 2);
                continue;
            }
            // With `i >= 2`, at least one item must come before the name, such as FROM.
            if (L[i].group && i >= 2 && isName(L[i - 1]) && isHintGroup(L[i])) {
                // Only after a table name (FROM t (nolock)) or its alias, never a call such as f(x).
                bool tableContext = false;
                // Walks back over names, AS and "." until FROM, JOIN, UPDATE, INTO or a comma.
                // "FROM t x (nolock)" passes t and reaches FROM; "SELECT f (nolock)" stops at
                // SELECT and keeps the group.
                for (size_t j = i - 1; j-- > 0;) {
                    if (kwAny(L[j], {"FROM", "JOIN", "UPDATE", "INTO"}) || isPunct(L[j], ",")) {
                        tableContext = true;
                        break;
                    }
                    if (!isName(L[j]) && !kw(L[j], "AS") && !isPunct(L[j], ".")) break;
                }
                if (tableContext) {
                    L.erase(L.begin() + static_cast<long>(i));
                    continue;
                }
            }
            ++i;
        }
    }

    // Bracketed names become double-quoted; dotted names lose their owner and, naming another
    // database, get the schema it is attached under.
    struct Part {
        std::string text;
        bool quoted = false;
    };
    static std::string partText(const Part& p) {
        // An unquoted "*" stays bare, a quoted part is re-quoted, and an empty part (from "db..t")
        // stays empty.
        if (p.text == "*" && !p.quoted) return "*";
        return p.quoted ? quoteName(p.text) : p.text;
    }
    std::string schemaFor(const std::string& db) {
        // Returns no schema when there is no database name, when it is the current database
        // (compared ignoring case), or when the context has no attach callback. Otherwise the
        // callback runs once per database per Translator, and its answer is cached even when
        // empty.
        if (db.empty() || equalNoCase(db, ctx_.currentDatabase) || !ctx_.attachDatabase) return "";
        const std::string key = upperAscii(db);
        auto found = schemas_.find(key);
        if (found != schemas_.end()) return found->second;
        return schemas_[key] = ctx_.attachDatabase(db);
    }

    // SQL Server reads ORDER BY c as the output column c, so "select a.c ... from A join B ... order by c"
    // is fine there even when B has a column c; SQLite looks at the tables and finds c ambiguous. Such an
    // item is written as the qualified name the select list gives.
    static std::string lastPart(const std::string& name) {
        // Takes the text after the last dot and drops the surrounding double quotes: "a.\"c\""
        // gives c.
        std::string s = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
        return s;
    }
    static void orderByOutputColumns(Nodes& L) {
        // Acts only on a level that starts with SELECT and has no UNION, EXCEPT or INTERSECT.
        // `from` is the first FROM; `order` points just past the last ORDER BY.
        if (L.empty() || !kw(L[0], "SELECT")) return;
        size_t from = L.size(), order = L.size();
        for (size_t i = 0; i < L.size(); ++i) {
            if (kwAny(L[i], {"UNION", "EXCEPT", "INTERSECT"})) return;
            if (kw(L[i], "FROM") && from == L.size()) from = i;
            if (kw(L[i], "ORDER") && i + 1 < L.size() && kw(L[i + 1], "BY")) order = i + 2;
        }
        if (from == L.size() || order >= L.size()) return;
        std::vector<std::string> qualified; // output columns written as q.c without an alias
        size_t itemStart = 1;
        // The loop runs up to `from` itself so that the last select item is closed too. An item
        // counts only when it is one Word containing a dot, which is what `names` makes of "a.c".
        // "a.c AS x" has several nodes and is skipped.
        for (size_t i = 1; i <= from; ++i) {
            if (i < from && !isPunct(L[i], ",")) continue;
            if (i - itemStart == 1 && L[itemStart].tok.kind == TokenKind::Word &&
                L[itemStart].tok.text.find('.') != std::string::npos) {
                qualified.push_back(L[itemStart].tok.text);
            }
            itemStart = i + 1;
        }
        // An ORDER BY item qualifies only when it is one plain name alone between commas or before
        // ASC/DESC. With select items a.c and b.d, "ORDER BY c DESC" becomes "ORDER BY a.c DESC";
        // with both a.c and b.c it stays c.
        for (size_t i = order; i < L.size(); ++i) {
            const bool itemStarts = i == order || isPunct(L[i - 1], ",");
            const bool itemEnds =
                i + 1 == L.size() || isPunct(L[i + 1], ",") || kwAny(L[i + 1], {"ASC", "DESC"});
            if (!itemStarts || !itemEnds || !isName(L[i]) || L[i].tok.text.find('.') != std::string::npos)
                continue;
            const std::string& name = L[i].tok.text;
            std::string match;
            int matches = 0;
            for (const auto& q : qualified) {
                if (equalNoCase(lastPart(q), name)) {
                    match = q;
                    ++matches;
                }
            }
            if (matches == 1) L[i] = word(match);
        }
    }
    std::string joinName(const std::string& schema, const std::vector<Part>& rest) {
        std::string out;
        // The schema is quoted unless it is a plain identifier, and it is followed by a dot.
        if (!schema.empty()) out = (isPlainIdentifier(schema) ? schema : quoteName(schema)) + ".";
        for (size_t i = 0; i < rest.size(); ++i)
            out += (i ? "." : "") + partText(rest[i]);
        return out;
    }
    void names(Nodes& L) {
        // Collapses each chain name(.part)* into one Word of SQLite text. `fromClause` tracks
        // whether a comma separates tables (it is set after FROM and cleared by the listed clause
        // words).
        Nodes out;
        bool fromClause = false;
        for (size_t i = 0; i < L.size(); ++i) {
            const Node& n = L[i];
            if (kw(n, "FROM")) fromClause = true;
            if (kwAny(n, {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "SELECT",
                          "SET", "VALUES"})) {
                fromClause = false;
            }
            const bool startsChain = isName(n) && i + 1 < L.size() && isPunct(L[i + 1], ".");
            if (!startsChain) {
                out.push_back(n);
                continue;
            }
            std::vector<Part> parts{{n.tok.text, n.tok.kind == TokenKind::Quoted}};
            size_t j = i + 1;
            while (j < L.size() && isPunct(L[j], ".")) {
                // For "db..t" the empty owner is recorded as an empty part, and the loop moves on
                // to the second dot. That gives parts [db, "", t].
                if (j + 1 < L.size() && isPunct(L[j + 1], ".")) { // db..table
                    parts.push_back({"", false});
                    ++j;
                    continue;
                }
                // After a dot, any non-group word may follow, reserved or not, and so may "*", as
                // in "t.*".
                if (j + 1 < L.size() && (isName(L[j + 1]) || isPunct(L[j + 1], "*") ||
                                         (L[j + 1].tok.kind == TokenKind::Word && !L[j + 1].group))) {
                    parts.push_back({L[j + 1].tok.text, L[j + 1].tok.kind == TokenKind::Quoted});
                    j += 2;
                } else {
                    break;
                }
            }
            // Resumes after the last node of the chain; a chain that found no further part is kept
            // as it was.
            i = j - 1;
            if (parts.size() == 1) {
                out.push_back(n);
                continue;
            }
            const Node* prev = out.empty() ? nullptr : &out.back();
            // A table name follows FROM, JOIN, INTO, UPDATE, TABLE, VIEW or DELETE, or a comma
            // inside a FROM clause. `out.back()` is the already rewritten item before the chain.
            const bool tablePosition =
                prev && (kwAny(*prev, {"FROM", "JOIN", "INTO", "UPDATE", "TABLE", "VIEW", "DELETE"}) ||
                         (fromClause && isPunct(*prev, ",")));
            // A group right after the chain makes it a function name: "dbo.f(x)" becomes "f(x)".
            const bool callFollows = j < L.size() && L[j].group;
            std::string text;
            const size_t k = parts.size();
            // For tables, "srv.db.dbo.t" and "db.dbo.t" become schema(db).t, and "dbo.t" becomes
            // t. For columns, "db.dbo.t.c" becomes schema(db).t.c and "dbo.t.c" becomes t.c. When
            // `schemaFor` gives nothing, no schema prefix is written.
            if (tablePosition || callFollows) {
                // [server.]db.owner.table, owner.table
                if (k >= 4)
                    text = joinName(schemaFor(parts[k - 3].text), {parts[k - 1]});
                else if (k == 3)
                    text = joinName(schemaFor(parts[0].text), {parts[2]});
                else
                    text = joinName("", {parts[1]});
            } else {
                // Column references: [[db.]owner.]table.column
                if (k >= 4)
                    text = joinName(schemaFor(parts[k - 4].text), {parts[k - 2], parts[k - 1]});
                else if (k == 3)
                    text = joinName("", {parts[1], parts[2]});
                else
                    text = joinName("", parts);
            }
            // The result is a Word whose text may hold dots and quotes. `Writer` outputs it as it
            // is, and later passes treat it as one name.
            out.push_back(word(text));
        }
        L = std::move(out);
    }

    // A day/month/year literal where SQL Server reads it as a date (compared with a value, an element of
    // an IN list or of an INSERT ... VALUES row; UPDATE ... SET c = '...' is a comparison shape too)
    // becomes the ISO text the embedded engine stores. Literals in LIKE patterns, in calls and in
    // select lists stay text. ISO date-only literals in those places get the midnight time, so that they
    // equal the stored values of that day. Trailing blanks of a compared literal are dropped, as SQL
    // Server ignores them when it compares texts, and the comparison ignores case.

    // "d/m/yy ..." with the year in full as SQL Server reads two digits (up to 49: 20yy, else 19yy).
    static std::string withFullYear(const std::string& v) {
        // "1/2/49" has its separators at 1 and 3 and the two digits 49, which give "1/2/2049";
        // "1/2/50" gives "1/2/1950". A four-digit year, or a value without two separators, comes
        // back unchanged, and any text after the year is kept.
        size_t first = v.find_first_of("/-.");
        size_t second = first == std::string::npos ? first : v.find_first_of("/-.", first + 1);
        if (second == std::string::npos) return v;
        size_t end = second + 1;
        while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end])))
            ++end;
        if (end - second - 1 != 2) return v;
        const int yy = std::stoi(v.substr(second + 1, 2));
        return v.substr(0, second + 1) + std::to_string(yy < 50 ? 2000 + yy : 1900 + yy) + v.substr(end);
    }

    void dateLiterals(Nodes& L, Role role) {
        for (size_t i = 0; i < L.size(); ++i) {
            Node& n = L[i];
            if (n.group || n.tok.kind != TokenKind::String) continue;
            if (n.tok.text.size() < 2 || n.tok.text.back() != '\'') continue; // already given its collation
            const Node* prev = i > 0 ? &L[i - 1] : nullptr;
            const Node* next = i + 1 < L.size() ? &L[i + 1] : nullptr;
            const bool prevArith = prev && isArithmetic(*prev);
            const bool nextArith = next && isArithmetic(*next);
            // A literal next to a comparison counts as compared, unless arithmetic sits on its
            // other side. In "a = '1' + b" the literal is an operand of "+", not the compared
            // value.
            bool compared =
                (prev && isComparison(*prev) && !nextArith) || (next && isComparison(*next) && !prevArith);
            // For "BETWEEN x AND 'v'" the check at `L[i - 3]` works only when the lower bound x is
            // a single node.
            bool between =
                prev && (kw(*prev, "BETWEEN") || (kw(*prev, "AND") && i >= 3 && kw(L[i - 3], "BETWEEN")));
            // Inside an IN list or VALUES row, a literal counts only when it is a whole element
            // between commas, as in "('1/2/2020', 5)".
            const bool element = (role == Role::InList || role == Role::ValuesRow) &&
                                 (!prev || isPunct(*prev, ",")) && (!next || isPunct(*next, ","));
            if (!compared && !between && !element) continue;
            std::string value = n.tok.text.substr(1, n.tok.text.size() - 2);
            const bool strict = ctx_.dateOrder != DateOrder::Lenient;
            const bool monthFirst = ctx_.dateOrder == DateOrder::MonthDayYear;
            // Unless the context is lenient, a compared or BETWEEN value that looks like a numeric
            // date but parses neither as day-month-year (after `withFullYear`) nor as ISO raises
            // SQL Server's out-of-range conversion error 242, SQLSTATE 22007. IN and VALUES
            // elements are not checked.
            if (strict && (compared || between) && looksLikeNumericDate(value) &&
                !parseDayMonthYear(withFullYear(value), monthFirst) && !DateTime::parseIso(value)) {
                throw DbException(data::err::kCommandError,
                                  "The conversion of a varchar data type to a datetime data type resulted in an "
                                  "out-of-range value.",
                                  "ocnp.embedded",
                                  {data::ErrorRecord{data::err::kCommandError,
                                               "The conversion of a varchar data type to a datetime data type "
                                               "resulted in an out-of-range value.",
                                               "ocnp.embedded", "22007", 242}});
            }
            // The rewriting parses the value as written; the year expansion above only feeds the
            // check. A 10-character ISO date such as "2020-01-02" is rewritten through `toIso`.
            if (auto d = parseDayMonthYear(value, monthFirst)) {
                n.tok.text = "'" + d->toIso() + "'";
            } else if (value.size() == 10 && DateTime::parseIso(value)) {
                n.tok.text = "'" + DateTime::parseIso(value)->toIso() + "'";
            } else if (compared || role == Role::InList) {
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                n.tok.text = "'" + value + "'";
                // The suite's databases compare text ignoring case. A column declared COLLATE NOCASE
                // already does; an expression such as LTRIM(RTRIM(col)) has no collation of its own,
                // so the compared literal carries it. (An IN list takes its left operand's collation.)
                if (compared) n.tok.text += " COLLATE NOCASE";
            }
        }
    }

    // Splits at the commas of this level only, so the comma in a nested "(10,2)" stays inside its
    // group. No items gives no arguments, while "a," gives two: [a] and an empty one.
    static std::vector<Nodes> splitArgs(const Nodes& kids) {
        std::vector<Nodes> args(1);
        for (const Node& k : kids) {
            if (isPunct(k, ","))
                args.emplace_back();
            else
                args.back().push_back(k);
        }
        if (args.size() == 1 && args[0].empty()) args.clear();
        return args;
    }
    static Nodes joinArgs(const std::vector<Nodes>& args) {
        Nodes out;
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) out.push_back(punct(","));
            out.insert(out.end(), args[i].begin(), args[i].end());
        }
        return out;
    }
    static Node number(long long v) { return leaf(TokenKind::Number, std::to_string(v)); }

    // A T-SQL type (VARCHAR(20), DECIMAL(10,2), DATETIME, ...) as a call of the conversion function
    // that gives SQL Server's result: ocnp_text, ocnp_decimal, ocnp_int, ocnp_float, ocnp_bit,
    // ocnp_datetime. Empty when the type is not one of those (the CAST then stays as it is).
    static Nodes conversion(const Nodes& type, Nodes expr, long long style, bool tryOnly) {
        // The type must start with a word; the numbers and MAX inside its group set the size.
        // Examples: VARCHAR(20) gives ocnp_text(e, 20, style, 0), and CHAR the final 1. A bare
        // VARCHAR gives 30, SYSNAME 128, and MAX, TEXT or NTEXT -1. DECIMAL(10,2) gives
        // ocnp_decimal(e, 10, 2), MONEY (19, 4), and SMALLMONEY (10, 4).
        if (type.empty() || type[0].group || type[0].tok.kind != TokenKind::Word) return {};
        const std::string name = upperAscii(type[0].tok.text);
        std::vector<long long> sizes;
        bool max = false;
        if (type.size() >= 2 && type[1].group) {
            for (const Node& k : type[1].kids) {
                if (k.tok.kind == TokenKind::Number && !k.group)
                    sizes.push_back(std::atoll(k.tok.text.c_str()));
                if (kw(k, "MAX")) max = true;
            }
        }
        Nodes args = std::move(expr);
        auto add = [&](long long v) {
            args.push_back(punct(","));
            args.push_back(number(v));
        };
        std::string fn;
        if (name == "VARCHAR" || name == "NVARCHAR" || name == "CHAR" || name == "NCHAR" || name == "TEXT" ||
            name == "NTEXT" || name == "SYSNAME") {
            fn = "ocnp_text";
            const bool unlimited = max || name == "TEXT" || name == "NTEXT";
            add(unlimited ? -1 : (sizes.empty() ? (name == "SYSNAME" ? 128 : 30) : sizes[0]));
            add(style);
            add((name == "CHAR" || name == "NCHAR") ? 1 : 0);
        } else if (name == "DECIMAL" || name == "NUMERIC" || name == "DEC") {
            fn = "ocnp_decimal";
            add(sizes.empty() ? 18 : sizes[0]); // decimal alone is decimal(18,0)
            add(sizes.size() >= 2 ? sizes[1] : 0);
        } else if (name == "MONEY" || name == "SMALLMONEY") {
            fn = "ocnp_decimal";
            add(name == "MONEY" ? 19 : 10);
            add(4);
        } else if (name == "INT" || name == "INTEGER" || name == "BIGINT" || name == "SMALLINT" ||
                   name == "TINYINT") {
            fn = "ocnp_int";
        } else if (name == "FLOAT" || name == "REAL") {
            fn = "ocnp_float";
        } else if (name == "BIT") {
            fn = "ocnp_bit";
        } else if (name == "DATETIME" || name == "SMALLDATETIME" || name == "DATETIME2" || name == "DATE") {
            fn = "ocnp_datetime";
            add(style);
            // The last argument is 1 only for DATE, whose result has no time part.
            add(name == "DATE" ? 1 : 0);
        } else {
            return {};
        }
        // "ocnp_text" keeps its "_text" from index 4, so the try form is "ocnp_try_text".
        if (tryOnly) fn = "ocnp_try" + fn.substr(4);
        return {word(fn), groupOf(std::move(args))};
    }

    // Calls, CAST/CONVERT, identities and the functions SQLite cannot parse under their own name.
    void functions(Nodes& L) {
        // Any word followed by a group is read as a call here, reserved or not. Names matched by
        // no branch below are copied out with their group unchanged.
        Nodes out;
        for (size_t i = 0; i < L.size(); ++i) {
            Node n = L[i];
            const bool callNext = i + 1 < L.size() && L[i + 1].group;
            if (!n.group && n.tok.kind == TokenKind::Variable) {
                const std::string v = upperAscii(n.tok.text);
                // Only @@IDENTITY and @@ROWCOUNT are rewritten; any other Variable token, @name
                // included, throws.
                if (v == "@@IDENTITY") {
                    out.push_back(word("ocnp_identity"));
                    out.push_back(groupOf({}));
                } else if (v == "@@ROWCOUNT") {
                    out.push_back(word("changes"));
                    out.push_back(groupOf({}));
                } else {
                    throwSyntax("Variable no soportada / Unsupported variable: " + n.tok.text);
                }
                continue;
            }
            if (kw(n, "CURRENT_TIMESTAMP") && !callNext) {
                out.push_back(word("getdate"));
                out.push_back(groupOf({}));
                continue;
            }
            if (!callNext || n.group || n.tok.kind != TokenKind::Word) {
                out.push_back(std::move(n));
                continue;
            }
            const std::string name = upperAscii(n.tok.text);
            // The group is copied so it can be edited, and `i` moves past it, because name and
            // group are both written below.
            Node args = L[i + 1];
            ++i;
            if (name == "CAST" || name == "TRY_CAST") {
                // The last AS at this level separates value and type. An AS inside a nested group
                // is not in `kids`. If there is no AS or the type is unsupported, the CAST is
                // written unchanged.
                size_t as = args.kids.size();
                for (size_t k = args.kids.size(); k-- > 0;) {
                    if (kw(args.kids[k], "AS")) {
                        as = k;
                        break;
                    }
                }
                if (as < args.kids.size()) {
                    Nodes expr(args.kids.begin(), args.kids.begin() + static_cast<long>(as));
                    Nodes type(args.kids.begin() + static_cast<long>(as) + 1, args.kids.end());
                    Nodes conv = conversion(type, expr, 0, name == "TRY_CAST");
                    if (!conv.empty()) {
                        out.insert(out.end(), conv.begin(), conv.end());
                        continue;
                    }
                }
            } else if (name == "CONVERT" || name == "TRY_CONVERT") {
                // CONVERT takes the type first and the value second. Unlike CAST, a wrong argument
                // count or an unsupported type throws.
                auto parts = splitArgs(args.kids);
                if (parts.size() == 2 || parts.size() == 3) {
                    long long style = 0;
                    if (parts.size() == 3) {
                        // The style must be one Number token, so a signed style such as "-1",
                        // which is two tokens, throws.
                        if (parts[2].size() != 1 || parts[2][0].tok.kind != TokenKind::Number) {
                            throwSyntax(
                                "El estilo de CONVERT debe ser un numero / CONVERT style must be a number");
                        }
                        style = std::atoll(parts[2][0].tok.text.c_str());
                    }
                    Nodes conv = conversion(parts[0], parts[1], style, name == "TRY_CONVERT");
                    if (!conv.empty()) {
                        out.insert(out.end(), conv.begin(), conv.end());
                        continue;
                    }
                }
                throwSyntax("CONVERT con un tipo no soportado / CONVERT to an unsupported type");
            } else if (name == "LEFT" || name == "RIGHT" || name == "ISNULL") {
                n.tok.text = "ocnp_" + std::string(name == "LEFT"    ? "left"
                                                   : name == "RIGHT" ? "right"
                                                                     : "isnull");
            } else if (name == "SCOPE_IDENTITY" || name == "IDENT_CURRENT") {
                // "IDENT_CURRENT('t')" also loses its argument and becomes "last_insert_rowid()".
                n.tok.text = "last_insert_rowid";
                args.kids.clear();
            } else if (name == "GETUTCDATE" || name == "SYSDATETIME" || name == "CURRENT_TIMESTAMP") {
                // This branch handles the call forms, such as "CURRENT_TIMESTAMP()" or
                // "SYSDATETIME()"; the bare CURRENT_TIMESTAMP was handled above.
                n.tok.text = name == "GETUTCDATE" ? "getutcdate" : "getdate";
            } else if (name == "DATEADD" || name == "DATEDIFF" || name == "DATEPART" || name == "DATENAME") {
                // The date part is a word in T-SQL; our functions take it as text.
                if (!args.kids.empty() && !args.kids[0].group &&
                    (args.kids[0].tok.kind == TokenKind::Word ||
                     args.kids[0].tok.kind == TokenKind::Quoted)) {
                    // "DATEADD(day, 1, d)" becomes "DATEADD('day', 1, d)"; the function name
                    // itself is kept.
                    args.kids[0] = leaf(TokenKind::String, "'" + args.kids[0].tok.text + "'");
                }
            }
            out.push_back(std::move(n));
            out.push_back(std::move(args));
        }
        L = std::move(out);
    }

    // SELECT [ALL|DISTINCT] TOP n / TOP (n) ... -> SELECT ... LIMIT n, at the end of that SELECT.
    void top(Nodes& L) {
        for (size_t s = 0; s < L.size(); ++s) {
            if (!kw(L[s], "SELECT")) continue;
            size_t t = s + 1;
            if (t < L.size() && kwAny(L[t], {"ALL", "DISTINCT"})) ++t;
            if (t >= L.size() || !kw(L[t], "TOP")) continue;
            // TOP must be followed by a Number or a group. Anything else, or nothing, throws.
            if (t + 1 >= L.size()) throwSyntax("TOP sin cantidad / TOP without a count");
            Node count = L[t + 1];
            const bool plain = !count.group && (count.tok.kind == TokenKind::Number);
            if (!plain && !count.group) throwSyntax("TOP sin cantidad / TOP without a count");
            if (t + 2 < L.size() && kw(L[t + 2], "PERCENT")) {
                throwSyntax("TOP ... PERCENT no soportado / TOP ... PERCENT is not supported");
            }
            if (t + 3 < L.size() && kw(L[t + 2], "WITH") && kw(L[t + 3], "TIES")) {
                throwSyntax("TOP ... WITH TIES no soportado / TOP ... WITH TIES is not supported");
            }
            // Removes TOP and its count; the same count node becomes the LIMIT value, so "TOP (n)"
            // gives "LIMIT (n)".
            L.erase(L.begin() + static_cast<long>(t), L.begin() + static_cast<long>(t) + 2);
            // The SELECT ends at the next compound operator of this level, or at the end.
            size_t end = s + 1;
            while (end < L.size() && !kwAny(L[end], {"UNION", "EXCEPT", "INTERSECT"}))
                ++end;
            // The SELECT is a member of a compound when a compound operator comes before or after
            // it on this level.
            const bool compound =
                end < L.size() || std::any_of(L.begin(), L.begin() + static_cast<long>(s), [](const Node& n) {
                    return kwAny(n, {"UNION", "EXCEPT", "INTERSECT"});
                });
            Nodes limit{word("LIMIT"), count};
            if (!compound) {
                // Without a compound, LIMIT goes at the very end of the level, after any ORDER BY:
                // "SELECT TOP 5 a FROM t ORDER BY a" becomes "SELECT a FROM t ORDER BY a LIMIT 5".
                L.insert(L.end(), limit.begin(), limit.end());
                continue;
            }
            // One member of a UNION: SQLite takes LIMIT only for the whole, so the member is wrapped.
            size_t memberEnd = end;
            if (end == L.size()) {
                // In the last member, a trailing ORDER BY sorts the whole compound, so the wrapper
                // stops before it.
                for (size_t k = s; k + 1 < L.size(); ++k) {
                    if (kw(L[k], "ORDER") && kw(L[k + 1], "BY")) {
                        memberEnd = k;
                        break;
                    }
                }
            }
            Nodes inner(L.begin() + static_cast<long>(s), L.begin() + static_cast<long>(memberEnd));
            inner.insert(inner.end(), limit.begin(), limit.end());
            // "SELECT TOP 1 a FROM t UNION SELECT b FROM u" becomes "SELECT * FROM (SELECT a FROM
            // t LIMIT 1) UNION SELECT b FROM u".
            Nodes wrapped{word("SELECT"), punct("*"), word("FROM"), groupOf(std::move(inner))};
            L.erase(L.begin() + static_cast<long>(s), L.begin() + static_cast<long>(memberEnd));
            L.insert(L.begin() + static_cast<long>(s), wrapped.begin(), wrapped.end());
            // Moves `s` onto the wrapper's group, so the loop resumes after it; the wrapper's own
            // SELECT has no TOP to find.
            s += wrapped.size() - 1;
        }
    }

    // Binary + becomes ocnp_add(a, b), which joins texts and adds numbers as SQL Server does.
    // An additive chain is parsed with T-SQL precedence: unary signs bind first, then * / %, then
    // + and - from left to right; everything else (comparisons, & | ^, AND, aliases) ends it.
    static bool startsOperand(const Nodes& L, size_t i) {
        const Node& n = L[i];
        if (n.group) return true;
        switch (n.tok.kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::Variable:
        case TokenKind::Quoted:
            return true;
        case TokenKind::Word:
            if (kwAny(n, {"NULL", "CASE"})) return true;
            // LEFT, RIGHT, CAST and the like start an operand only as a call, so "LEFT JOIN" ends
            // a chain.
            if (isFunctionKeyword(n)) return i + 1 < L.size() && L[i + 1].group;
            return !isReserved(n);
        case TokenKind::Punct:
            // A sign starts an operand as a unary prefix; whether a real operand follows is
            // settled by `term`.
            return n.tok.text == "-" || n.tok.text == "+" || n.tok.text == "~";
        }
        return false;
    }
    // For every CASE of the level, the position after its END (or the CASE's own position when the END
    // is missing); found in one pass so that long inputs stay linear.
    static std::vector<size_t> caseEnds(const Nodes& L) {
        // A stack pairs each END with the nearest open CASE. In "CASE WHEN a THEN CASE ... END
        // END" the inner CASE maps past the first END and the outer past the second. An END with
        // no open CASE is ignored.
        std::vector<size_t> ends(L.size());
        std::vector<size_t> open;
        for (size_t j = 0; j < L.size(); ++j) {
            ends[j] = j;
            if (kw(L[j], "CASE")) open.push_back(j);
            if (kw(L[j], "END") && !open.empty()) {
                ends[open.back()] = j + 1;
                open.pop_back();
            }
        }
        return ends;
    }
    // End (exclusive) of the primary at i, or i when there is none.
    static size_t primary(const Nodes& L, size_t i, const std::vector<size_t>& ends) {
        if (i >= L.size()) return i;
        const Node& n = L[i];
        if (kw(n, "CASE")) return ends[i];
        // A Punct never starts a primary here, because signs are consumed by `term`.
        if (!startsOperand(L, i) || (!n.group && n.tok.kind == TokenKind::Punct)) return i;
        size_t j = i + 1;
        // A word followed by a group is a call, and a following "OVER (...)" becomes part of it.
        if (!n.group && n.tok.kind == TokenKind::Word && j < L.size() && L[j].group) {
            ++j; // a call
            if (j + 1 < L.size() && kw(L[j], "OVER") && L[j + 1].group) j += 2;
        }
        return j;
    }
    static size_t term(const Nodes& L, size_t i, const std::vector<size_t>& ends) {
        size_t j = i;
        while (true) {
            // Skips the unary signs before each factor.
            while (j < L.size() && (isPunct(L[j], "-") || isPunct(L[j], "+") || isPunct(L[j], "~")))
                ++j;
            const size_t e = primary(L, j, ends);
            if (e == j) return i; // no operand: not a term
            j = e;
            if (j < L.size() && (isPunct(L[j], "*") || isPunct(L[j], "/") || isPunct(L[j], "%"))) {
                const size_t save = j;
                ++j;
                const size_t probe = j;
                while (j < L.size() && (isPunct(L[j], "-") || isPunct(L[j], "+") || isPunct(L[j], "~")))
                    ++j;
                // When "*", "/" or "%" has no operand after it, the term ends before that
                // operator: "a * FROM" gives just a.
                if (primary(L, j, ends) == j) return save;
                // The signs after the operator are skipped again when the loop restarts at
                // `probe`.
                j = probe;
                continue;
            }
            return j;
        }
    }
    static void additions(Nodes& L) {
        Nodes out;
        const std::vector<size_t> ends = caseEnds(L);
        size_t i = 0;
        // For each operand, takes one term, then each "+ term" or "- term" after it. Each "+"
        // wraps everything collected so far, which keeps left-to-right order: "a + b - c + d"
        // becomes "ocnp_add(ocnp_add(a, b) - c, d)".
        while (i < L.size()) {
            if (!startsOperand(L, i)) {
                out.push_back(std::move(L[i++]));
                continue;
            }
            size_t j = term(L, i, ends);
            // This happens for a sign with no operand behind it, such as "-" before FROM.
            if (j == i) {
                // Not an operand: pass it, with any run of signs it starts.
                do {
                    out.push_back(std::move(L[i++]));
                } while (i < L.size() && (isPunct(L[i], "-") || isPunct(L[i], "+") || isPunct(L[i], "~")));
                continue;
            }
            Nodes acc(L.begin() + static_cast<long>(i), L.begin() + static_cast<long>(j));
            while (j < L.size() && (isPunct(L[j], "+") || isPunct(L[j], "-"))) {
                const size_t k = term(L, j + 1, ends);
                // A "+" or "-" with no term after it ends the chain; the next pass copies it out
                // as an item that is not an operand.
                if (k == j + 1) break;
                Nodes right(L.begin() + static_cast<long>(j) + 1, L.begin() + static_cast<long>(k));
                if (isPunct(L[j], "+")) {
                    Nodes args = std::move(acc);
                    args.push_back(punct(","));
                    args.insert(args.end(), right.begin(), right.end());
                    acc = Nodes{word("ocnp_add"), groupOf(std::move(args))};
                } else {
                    acc.push_back(L[j]);
                    acc.insert(acc.end(), right.begin(), right.end());
                }
                j = k;
            }
            out.insert(out.end(), acc.begin(), acc.end());
            i = j;
        }
        L = std::move(out);
    }

    // Column definition of ALTER TABLE ... ADD / CREATE TABLE: constraint names go, a bare NULL goes,
    // DEFAULT and NOT NULL stay.
    static Nodes columnDefinition(const Nodes& def) {
        Nodes out;
        for (size_t i = 0; i < def.size(); ++i) {
            // "CONSTRAINT pk PRIMARY KEY" loses "CONSTRAINT pk". When a constraint keyword follows
            // CONSTRAINT directly, CONSTRAINT is kept.
            if (kw(def[i], "CONSTRAINT") && i + 1 < def.size() &&
                !kwAny(def[i + 1], {"PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "DEFAULT"})) {
                ++i;
                continue;
            }
            // A bare NULL is dropped, while "NOT NULL" and "DEFAULT NULL" keep theirs.
            if (kw(def[i], "NULL") && !(i > 0 && kw(def[i - 1], "NOT")) &&
                !(i > 0 && kw(def[i - 1], "DEFAULT"))) {
                continue;
            }
            if (kwAny(def[i], {"CLUSTERED", "NONCLUSTERED"})) continue;
            // (MAX) after a type name: SQLite types take numbers only.
            if (def[i].group && def[i].kids.size() == 1 && kw(def[i].kids[0], "MAX")) continue;
            out.push_back(def[i]);
        }
        return out;
    }

    std::vector<std::string> alterTable(const Nodes& L) {
        // Uses the first ADD of the level. Since `L[0]` is ALTER, `add == 0` means that no ADD was
        // found.
        size_t add = 0;
        for (size_t i = 0; i < L.size(); ++i) {
            if (kw(L[i], "ADD")) {
                add = i;
                break;
            }
        }
        // Without ADD, or with ADD CONSTRAINT/PRIMARY/FOREIGN/UNIQUE/CHECK/COLUMN, the statement
        // is written as it stands.
        if (add == 0 || add + 1 >= L.size() ||
            kwAny(L[add + 1], {"CONSTRAINT", "PRIMARY", "FOREIGN", "UNIQUE", "CHECK", "COLUMN"})) {
            Writer w;
            w.write(L);
            return {w.text()};
        }
        Nodes head(L.begin(), L.begin() + static_cast<long>(add));
        std::vector<std::string> out;
        // Each comma-separated definition becomes its own statement: "ALTER TABLE t ADD a INT, b
        // INT" gives "ALTER TABLE t ADD COLUMN a INT" and "ALTER TABLE t ADD COLUMN b INT". The
        // comma in "DECIMAL(10,2)" is inside a group and does not split.
        for (const Nodes& def : splitArgs(Nodes(L.begin() + static_cast<long>(add) + 1, L.end()))) {
            Nodes stmt = head;
            stmt.push_back(word("ADD"));
            stmt.push_back(word("COLUMN"));
            Nodes col = columnDefinition(def);
            stmt.insert(stmt.end(), col.begin(), col.end());
            Writer w;
            w.write(stmt);
            out.push_back(w.text());
        }
        return out;
    }

    // CREATE TABLE: an IDENTITY column becomes SQLite's INTEGER PRIMARY KEY AUTOINCREMENT; constraint
    // names, CLUSTERED and ON [PRIMARY] go.
    static void createTable(Nodes& L) {
        // The first group after the table name is taken as the column list. Everything after it is
        // cut off.
        size_t g = 0;
        while (g < L.size() && !L[g].group)
            ++g;
        if (g >= L.size()) return;
        L.erase(L.begin() + static_cast<long>(g) + 1, L.end()); // ON [PRIMARY], TEXTIMAGE_ON, ...
        std::vector<Nodes> defs = splitArgs(L[g].kids);
        std::string identity;
        for (Nodes& def : defs) {
            // A definition with IDENTITY anywhere is replaced whole by "name INTEGER PRIMARY KEY
            // AUTOINCREMENT", so its other attributes (NOT NULL, seed, constraints) go. With
            // several such columns, `identity` keeps the last name.
            auto id = std::find_if(def.begin(), def.end(), [](const Node& n) { return kw(n, "IDENTITY"); });
            if (id == def.end() || def.empty()) continue;
            identity = def[0].tok.text;
            def = Nodes{def[0], word("INTEGER"), word("PRIMARY"), word("KEY"), word("AUTOINCREMENT")};
        }
        std::vector<Nodes> kept;
        for (Nodes& def : defs) {
            Nodes col = columnDefinition(def);
            // A table key on the identity column alone is already said by the column.
            const auto& keys = col.empty() ? col : col.back().kids;
            // This runs after `columnDefinition`, so "CONSTRAINT pk" is already gone. A table key
            // is dropped when it lists only the identity column (ignoring case), optionally with
            // ASC or DESC. SQLite accepts one primary key per table, and the column already
            // declares it.
            if (!identity.empty() && col.size() >= 3 && kw(col[0], "PRIMARY") && col.back().group &&
                !keys.empty() && equalNoCase(keys[0].tok.text, identity) &&
                (keys.size() == 1 || (keys.size() == 2 && kwAny(keys[1], {"ASC", "DESC"})))) {
                continue;
            }
            kept.push_back(std::move(col));
        }
        L[g].kids = joinArgs(kept);
    }

    const TranslationContext& ctx_;
    // Filled by `schemaFor`; the keys are upper case, so db and DB share one attach.
    std::map<std::string, std::string> schemas_; // database (upper case) -> schema, for one translation
};

} // namespace

Translation translate(const std::string& tsql, const TranslationContext& ctx) {
    // One Translator serves all statements, so each other database is attached once per call.
    // Statements come out in input order. A DbException from any statement leaves the call with no
    // result.
    Translation result;
    Translator translator(ctx);
    for (const auto& statement : splitStatements(tokenize(tsql))) {
        for (auto& s : translator.statement(statement))
            result.statements.push_back(std::move(s));
    }
    return result;
}

} // namespace ocnp::data::dialect

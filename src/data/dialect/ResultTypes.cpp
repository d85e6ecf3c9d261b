/*
 * Works out the names and SQL Server types of the columns a SELECT returns, from its text alone.
 * resultTypes tokenizes the text and hands it to a Reader, which walks a shared token index over a
 * bounded range. The Reader splits the select list into item ranges, resolves the FROM sources
 * through the TableColumns callback, and only then types each item with an expression reader. That
 * reader follows SQL Server's type precedence and its decimal precision and scale rules (combine,
 * arithmetic, decimalOf). Subqueries get their own Reader, which hands its position back to the
 * outer one. Anything the readers do not follow gives an empty SqlType{}. sqlTypeFromDeclared and
 * sqlTypeName convert between declared type text and SqlType.
 */
#include "data/dialect/ResultTypes.h"

#include "base/Steps.h"
#include "data/dialect/Tokenizer.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace ocnp::data::dialect {

namespace {

// The comparison is exact; every caller passes upper-cased text.
bool in(const std::string& upper, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (upper == n) return true;
    return false;
}

bool isText(SqlBase b) {
    return b == SqlBase::Char || b == SqlBase::VarChar || b == SqlBase::NChar || b == SqlBase::NVarChar ||
           b == SqlBase::Text || b == SqlBase::NText;
}
bool isWhole(SqlBase b) {
    return b == SqlBase::Bit || b == SqlBase::TinyInt || b == SqlBase::SmallInt || b == SqlBase::Int ||
           b == SqlBase::BigInt;
}

// SQL Server's data type precedence: the higher wins when two types meet.
int rank(SqlBase b) {
    // Types that are not listed rank 0, so any listed type beats them; on equal rank, callers that
    // use >= keep the first operand.
    switch (b) {
    case SqlBase::DateTime:
        return 30;
    case SqlBase::SmallDateTime:
        return 29;
    case SqlBase::Date:
        return 28;
    case SqlBase::Float:
        return 27;
    case SqlBase::Real:
        return 26;
    case SqlBase::Decimal:
        return 25;
    case SqlBase::Money:
        return 24;
    case SqlBase::SmallMoney:
        return 23;
    case SqlBase::BigInt:
        return 22;
    case SqlBase::Int:
        return 21;
    case SqlBase::SmallInt:
        return 20;
    case SqlBase::TinyInt:
        return 19;
    case SqlBase::Bit:
        return 18;
    case SqlBase::NText:
        return 17;
    case SqlBase::Text:
        return 16;
    case SqlBase::Image:
        return 15;
    case SqlBase::NVarChar:
        return 14;
    case SqlBase::NChar:
        return 13;
    case SqlBase::VarChar:
        return 12;
    case SqlBase::Char:
        return 11;
    case SqlBase::VarBinary:
        return 10;
    case SqlBase::Binary:
        return 9;
    default:
        return 0;
    }
}

// A whole, money or decimal type as the decimal SQL Server converts it to when it meets a decimal.
SqlType asDecimal(const SqlType& t) {
    // Int becomes decimal(10,0) and money decimal(19,4); decimal and every other type come back
    // unchanged.
    switch (t.base) {
    case SqlBase::Bit:
        return {SqlBase::Decimal, 0, 1, 0};
    case SqlBase::TinyInt:
        return {SqlBase::Decimal, 0, 3, 0};
    case SqlBase::SmallInt:
        return {SqlBase::Decimal, 0, 5, 0};
    case SqlBase::Int:
        return {SqlBase::Decimal, 0, 10, 0};
    case SqlBase::BigInt:
        return {SqlBase::Decimal, 0, 19, 0};
    case SqlBase::SmallMoney:
        return {SqlBase::Decimal, 0, 10, 4};
    case SqlBase::Money:
        return {SqlBase::Decimal, 0, 19, 4};
    default:
        return t;
    }
}

// Precision above 38: the integral digits are kept and the scale gives way, down to `minScale`.
SqlType decimalOf(int p, int s, int minScale) {
    // Trace with p=45, s=10, minScale=6: integral is 35, s becomes max(min(10,6), 38-35) = 6,
    // giving decimal(38,6). A negative scale is clamped to 0.
    if (p > 38) {
        const int integral = p - s;
        s = std::max(std::min(s, minScale), 38 - integral);
        p = 38;
    }
    return {SqlBase::Decimal, 0, p, std::max(0, s)};
}

long addLengths(long a, long b) {
    // -1 stands for max and wins over any number; other sums stop at 8000, so
    // varchar(5000)+varchar(5000) gives varchar(8000).
    if (a < 0 || b < 0) return -1;
    return std::min(a + b, 8000L);
}

// What CASE, UNION and COALESCE give for two branches.
SqlType combine(const SqlType& a, const SqlType& b) {
    // An unknown branch (a NULL, say) yields the other branch's type instead of hiding it.
    if (!a.known()) return b;
    if (!b.known()) return a;
    // Two text types keep the higher-ranked type and the longer length: varchar(10) and
    // nvarchar(5) give nvarchar(10).
    if (isText(a.base) && isText(b.base)) {
        SqlType r = rank(a.base) >= rank(b.base) ? a : b;
        r.length = (a.length < 0 || b.length < 0) ? -1 : std::max(a.length, b.length);
        return r;
    }
    const SqlType& hi = rank(a.base) >= rank(b.base) ? a : b;
    // A winner that is not decimal is returned as it is: int and float give float.
    if (hi.base != SqlBase::Decimal) return hi;
    // Example: decimal(5,2) and int (decimal(10,0)) give s=2 and 10 integral digits, so
    // decimal(12,2).
    const SqlType x = asDecimal(a), y = asDecimal(b);
    const int s = std::max(x.scale, y.scale);
    const int integral = std::max(x.precision - x.scale, y.precision - y.scale);
    return decimalOf(integral + s, s, s);
}

// What an arithmetic operator gives.
SqlType arithmetic(char op, const SqlType& a, const SqlType& b) {
    if (!a.known() || !b.known()) return {};
    // Only "+" between two texts concatenates; any other text operand goes through the precedence
    // below.
    if (op == '+' && isText(a.base) && isText(b.base)) {
        SqlType r = rank(a.base) >= rank(b.base) ? a : b;
        r.length = addLengths(a.length, b.length);
        return r;
    }
    const SqlType& hi = rank(a.base) >= rank(b.base) ? a : b;
    if (hi.base != SqlBase::Decimal) {
        SqlType r = hi;
        // A non-decimal result carries no length.
        r.length = 0;
        return r;
    }
    const SqlType x = asDecimal(a), y = asDecimal(b);
    const int p1 = x.precision, s1 = x.scale, p2 = y.precision, s2 = y.scale;
    switch (op) {
    case '+':
    case '-': {
        const int s = std::max(s1, s2);
        // Example: decimal(5,2)+decimal(10,0) gives s=2 and p=2+10+1=13, so decimal(13,2).
        return decimalOf(s + std::max(p1 - s1, p2 - s2) + 1, s, 6);
    }
    case '*':
        // Example: decimal(5,2)*decimal(4,1) gives decimal(10,3).
        return decimalOf(p1 + p2 + 1, s1 + s2, 6);
    case '/': {
        // Example: decimal(5,2)/decimal(4,1) gives s=max(6,2+4+1)=7 and p=5-2+1+7=11, so
        // decimal(11,7).
        const int s = std::max(6, s1 + p2 + 1);
        return decimalOf(p1 - s1 + s2 + s, s, 6);
    }
    default: // %
        return decimalOf(std::min(p1 - s1, p2 - s2) + std::max(s1, s2), std::max(s1, s2), 6);
    }
}

// The number of characters of a literal's text as the tokenizer keeps it ('' is one apostrophe).
long literalLength(const std::string& literal) {
    // The first and last characters (the quotes) are dropped. Characters are counted, not bytes,
    // and a doubled apostrophe counts once: 'it''s' gives 4 and 'ñ' gives 1.
    std::string body = literal;
    if (body.size() >= 2) body = body.substr(1, body.size() - 2);
    long n = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte of a UTF-8 character
        if (c == '\'' && i + 1 < body.size() && body[i + 1] == '\'') ++i;
        ++n;
    }
    return n;
}

SqlType numberLiteral(const std::string& text) {
    // A hex literal is sized by its digits after "0": "0x1A2B" gives varbinary(2).
    if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X'))
        return {SqlBase::VarBinary, static_cast<long>((text.size() - 1) / 2), 0, 0};
    if (text.find_first_of("eE") != std::string::npos) return {SqlBase::Float, 0, 53, 0};
    const size_t dot = text.find('.');
    std::string digits = dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1);
    // Example: "012.50" gives digits "01250" and scale 2; one leading zero is skipped, so
    // precision 4, decimal(4,2).
    const int scale = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    // Leading zeros of the integral part do not count.
    size_t lead = 0;
    const size_t integralDigits = dot == std::string::npos ? text.size() : dot;
    while (lead + 1 < integralDigits && digits[lead] == '0')
        ++lead;
    // The lone zero before the point does not count either: "0.5" gives precision 1, decimal(1,1).
    if (lead < integralDigits && digits[lead] == '0' && integralDigits - lead == 1 && scale > 0) ++lead;
    const int precision = std::max(static_cast<int>(digits.size() - lead), std::max(scale, 1));
    if (dot == std::string::npos) {
        // An integer of up to ten digits that fits in 2147483647 is int; "3000000000" becomes
        // decimal(10,0).
        if (digits.size() <= 10 && std::strtoll(text.c_str(), nullptr, 10) <= 2147483647LL)
            return {SqlBase::Int, 0, 10, 0};
        return {SqlBase::Decimal, 0, std::min(precision, 38), 0};
    }
    return {SqlBase::Decimal, 0, std::min(precision, 38), std::min(scale, 38)};
}

// These words end a name or an alias wherever the reader collects one, so "FROM t WHERE" never
// takes WHERE as t's alias.
bool isClauseWord(const Token& t) {
    if (t.kind != TokenKind::Word) return false;
    return in(upperAscii(t.text),
              {"FROM", "WHERE", "GROUP",  "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT",
               "ON",   "JOIN",  "INNER",  "LEFT",   "RIGHT", "FULL",  "CROSS",  "OUTER",
               "WITH", "INTO",  "SELECT", "OPTION", "FOR",   "AS",    "APPLY"});
}

// One FROM source: its alias, its last name part and its columns; the columns stay empty when the
// callback or subquery gives none.
struct Source {
    std::string alias;
    std::string table;
    std::vector<NamedType> columns;
};
using Scope = std::vector<Source>;

// A SELECT read from tokens; `tables` gives the columns of a named table or view.
class Reader {
public:
    // The token vector is shared by reference with the nested readers; `depth` counts how many
    // readers enclose this one.
    Reader(const std::vector<Token>& tokens, size_t from, size_t to, const TableColumns& tables, int depth)
        : t_(tokens), i_(from), end_(to), tables_(tables), depth_(depth) {}

    std::vector<NamedType> query() {
        std::vector<NamedType> cols = term();
        // Columns are named after the first term. When the terms have different column counts,
        // every type becomes unknown; otherwise the types are combined pairwise.
        while (!done() && (word("UNION") || word("EXCEPT") || word("INTERSECT"))) {
            ++i_;
            if (word("ALL")) ++i_;
            std::vector<NamedType> more = term();
            if (more.size() != cols.size()) {
                for (auto& c : cols)
                    c.type = {};
            } else {
                for (size_t k = 0; k < cols.size(); ++k)
                    cols[k].type = combine(cols[k].type, more[k].type);
            }
        }
        // A trailing ORDER BY is skipped up to an enclosing ")" or ";".
        if (!done() && word("ORDER")) skipUntilClose();
        return cols;
    }

    SqlType expression() { return binary(0); }
    // Also true at ";", which item() relies on to see whether an expression used up its whole
    // range.
    bool done() const { return i_ >= end_ || punct(";"); }
    size_t position() const { return i_; }

private:
    const Token& tok(size_t k = 0) const {
        static const Token kNone;
        // Past end_, a shared empty Token is returned, so lookahead never reads beyond the range.
        return i_ + k < end_ ? t_[i_ + k] : kNone;
    }
    bool word(const char* kw, size_t k = 0) const { return i_ + k < end_ && isWord(t_[i_ + k], kw); }
    bool punct(const char* p, size_t k = 0) const {
        return i_ + k < end_ && t_[i_ + k].kind == TokenKind::Punct && t_[i_ + k].text == p;
    }
    // A missing punctuation mark is tolerated silently, without moving.
    void expect(const char* p) {
        if (punct(p)) ++i_;
    }
    // Skips a balanced (...) group starting at "(".
    void skipGroup() {
        // Consumes everything through the ")" that matches the current "(", or up to end_.
        int level = 0;
        while (i_ < end_) {
            if (punct("(")) ++level;
            if (punct(")")) {
                --level;
                if (level <= 0) {
                    ++i_;
                    return;
                }
            }
            ++i_;
        }
    }
    // Skips to the ")" that closes the group we are in (not consumed) or to the end.
    void skipUntilClose() {
        // Stops on an unmatched ")" or a top-level ";" without consuming it.
        int level = 0;
        while (i_ < end_) {
            if (punct("(")) ++level;
            if (punct(")")) {
                if (level == 0) return;
                --level;
            }
            if (level == 0 && punct(";")) return;
            ++i_;
        }
    }

    std::vector<NamedType> term() {
        if (punct("(")) {
            // Beyond the nesting limit the reader jumps to end_ and gives no columns, without
            // recursing further.
            if (++nesting_ > kMaxNesting) {
                i_ = end_;
                return {};
            }
            ++i_;
            std::vector<NamedType> cols = query();
            --nesting_;
            expect(")");
            return cols;
        }
        if (!word("SELECT")) return {};
        return select();
    }

    std::vector<NamedType> select() {
        ++i_; // SELECT
        if (word("ALL") || word("DISTINCT")) ++i_;
        // TOP may take a number or a (...) group, optionally PERCENT and WITH TIES.
        if (word("TOP")) {
            ++i_;
            if (punct("("))
                skipGroup();
            else
                ++i_;
            if (word("PERCENT")) ++i_;
            if (word("WITH") && word("TIES", 1)) i_ += 2;
        }
        // The select list: items split at commas outside parentheses.
        std::vector<std::pair<size_t, size_t>> items;
        size_t start = i_;
        int level = 0;
        // "SELECT a, f(b,c) x FROM t" gives the items [a] and [f(b,c) x]. An unmatched ")" ends
        // the list at the close of an enclosing subquery.
        while (i_ < end_) {
            const Token& k = t_[i_];
            if (k.kind == TokenKind::Punct && k.text == "(") ++level;
            if (k.kind == TokenKind::Punct && k.text == ")") {
                if (level == 0) break;
                --level;
            }
            if (level == 0) {
                if (k.kind == TokenKind::Punct && k.text == ";") break;
                if (k.kind == TokenKind::Word &&
                    in(upperAscii(k.text), {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT",
                                            "INTERSECT", "INTO", "OPTION", "FOR"}))
                    break;
                if (k.kind == TokenKind::Punct && k.text == ",") {
                    items.emplace_back(start, i_);
                    start = i_ + 1;
                }
            }
            ++i_;
        }
        // The last range is always added; an empty one is dropped later by item().
        items.emplace_back(start, i_);
        if (word("INTO")) {
            ++i_;
            skipName();
        }
        Scope scope;
        if (word("FROM")) {
            ++i_;
            scope = from();
        }
        // WHERE, GROUP BY, HAVING: nothing there changes the columns.
        level = 0;
        // WHERE, GROUP BY and HAVING are skipped up to a set operator, ORDER, ";" or an enclosing
        // ")", where query() takes over.
        while (i_ < end_) {
            if (punct("(")) ++level;
            if (punct(")")) {
                if (level == 0) break;
                --level;
            }
            if (level == 0 &&
                (punct(";") || word("UNION") || word("EXCEPT") || word("INTERSECT") || word("ORDER")))
                break;
            ++i_;
        }
        std::vector<NamedType> cols;
        // Items are typed only after FROM has been read, because their columns refer to sources
        // named later in the text.
        for (const auto& [b, e] : items)
            item(b, e, scope, cols);
        return cols;
    }

    void skipName() {
        // Dotted names are consumed whole, including empty parts such as "db..tbl".
        while (i_ < end_ && (tok().kind == TokenKind::Word || tok().kind == TokenKind::Quoted) &&
               !isClauseWord(tok())) {
            ++i_;
            if (!punct(".")) return;
            while (punct("."))
                ++i_;
        }
    }

    // An optional alias: [AS] name.
    std::string alias() {
        if (word("AS")) ++i_;
        if (i_ < end_ &&
            (tok().kind == TokenKind::Quoted || (tok().kind == TokenKind::Word && !isClauseWord(tok())))) {
            return t_[i_++].text;
        }
        return {};
    }

    void skipHints() {
        // Covers both WITH (NOLOCK)-style hints and the bare (NOLOCK) form.
        if (word("WITH") && punct("(", 1)) {
            ++i_;
            skipGroup();
        } else if (punct("(") && word("NOLOCK", 1)) {
            skipGroup();
        }
    }

    Source tableSource() {
        Source s;
        if (punct("(")) {
            // A derived table gets an inner Reader at depth+1, and that reader's position is taken
            // back. Other parenthesised sources, and subqueries past the depth limit, are skipped
            // and give no columns.
            if ((word("SELECT", 1) || punct("(", 1)) && depth_ < kMaxNesting) {
                ++i_;
                Reader inner(t_, i_, end_, tables_, depth_ + 1);
                s.columns = inner.query();
                i_ = inner.position();
                expect(")");
            } else {
                skipGroup();
            }
            s.alias = alias();
            if (punct("(")) skipGroup(); // a column list after the alias
            return s;
        }
        std::string last;
        while (i_ < end_ && (tok().kind == TokenKind::Word || tok().kind == TokenKind::Quoted) &&
               !isClauseWord(tok())) {
            last = t_[i_++].text;
            if (!punct(".")) break;
            while (punct("."))
                ++i_;
        }
        // Only the last part of a dotted name is looked up: "dbo.T" is looked for as "T". An
        // unknown name leaves the columns empty.
        s.table = last;
        skipHints();
        s.alias = alias();
        skipHints();
        if (!last.empty())
            if (auto cols = tables_(last)) s.columns = std::move(*cols);
        return s;
    }

    Scope from() {
        Scope scope;
        scope.push_back(tableSource());
        while (i_ < end_) {
            if (punct(",")) {
                ++i_;
                scope.push_back(tableSource());
                continue;
            }
            bool join = false;
            // Join words are consumed in any combination; having seen one keeps the loop going
            // even when no JOIN or APPLY follows.
            while (word("INNER") || word("LEFT") || word("RIGHT") || word("FULL") || word("CROSS") ||
                   word("OUTER")) {
                ++i_;
                join = true;
            }
            if (word("JOIN") || word("APPLY")) {
                ++i_;
                scope.push_back(tableSource());
                if (word("ON")) {
                    ++i_;
                    int level = 0;
                    // The ON condition is not typed: it is skipped up to the next comma, ";",
                    // enclosing ")" or clause word (other than AS and ON), where the join loop
                    // resumes.
                    while (i_ < end_) {
                        if (punct("(")) ++level;
                        if (punct(")")) {
                            if (level == 0) break;
                            --level;
                        }
                        if (level == 0 &&
                            (punct(",") || punct(";") || (isClauseWord(tok()) && !word("AS") && !word("ON"))))
                            break;
                        ++i_;
                    }
                }
                continue;
            }
            if (join) continue;
            break;
        }
        return scope;
    }

    void item(size_t b, size_t e, const Scope& scope, std::vector<NamedType>& cols) {
        if (b >= e) return;
        auto isP = [&](size_t k, const char* p) { return t_[k].kind == TokenKind::Punct && t_[k].text == p; };
        // * and alias.*
        if (e - b == 1 && isP(b, "*")) {
            for (const Source& s : scope)
                cols.insert(cols.end(), s.columns.begin(), s.columns.end());
            return;
        }
        // alias.* matches a source's alias, or its table name when it has no alias.
        if (e - b >= 3 && isP(e - 1, "*") && isP(e - 2, ".")) {
            const std::string& q = t_[e - 3].text;
            for (const Source& s : scope)
                if (sameName(s.alias, q) || (s.alias.empty() && sameName(s.table, q)))
                    cols.insert(cols.end(), s.columns.begin(), s.columns.end());
            return;
        }
        std::string name;
        size_t exprB = b, exprE = e;
        const Token& lastTok = t_[e - 1];
        // The naming forms tried, in order: "x = expr", "expr AS x", "expr x" (the token before
        // the alias is not punctuation) and "f(...) x". END is excluded so that a CASE ... END is
        // not named END, and "a + b" stays unnamed because "+" precedes b.
        if (e - b >= 3 && isP(b + 1, "=") &&
            (t_[b].kind == TokenKind::Word || t_[b].kind == TokenKind::Quoted)) {
            name = t_[b].text; // alias = expression
            exprB = b + 2;
        } else if (e - b >= 3 && isWord(t_[e - 2], "AS")) {
            name = lastTok.text;
            exprE = e - 2;
        } else if (e - b >= 2 &&
                   (lastTok.kind == TokenKind::Quoted ||
                    (lastTok.kind == TokenKind::Word && !isWord(lastTok, "END"))) &&
                   t_[e - 2].kind != TokenKind::Punct) {
            name = lastTok.text; // expression alias
            exprE = e - 1;
        } else if (e - b >= 2 && (lastTok.kind == TokenKind::Quoted || lastTok.kind == TokenKind::Word) &&
                   !isWord(lastTok, "END") && isP(e - 2, ")")) {
            name = lastTok.text;
            exprE = e - 1;
        }
        // A fresh reader types just the expression range against this item's scope.
        Reader r(t_, exprB, exprE, tables_, depth_ + 1);
        r.scope_ = &scope;
        SqlType type = r.expression();
        if (!r.done()) type = {}; // something this reader does not follow
        // A bare column reference is named as the source spells the column; any operator, literal
        // or function clears columnOnly_, so "a+1" stays unnamed.
        if (name.empty() && exprE - exprB >= 1 && r.lastColumn_ && r.columnOnly_) name = *r.lastColumn_;
        if (lastTok.kind == TokenKind::String && name.empty() && e - b >= 2 && isWord(t_[e - 2], "AS"))
            name = lastTok.text;
        cols.push_back({name, type});
    }

    static bool sameName(const std::string& a, const std::string& b) {
        // An empty name never matches, so a source without an alias cannot be matched by an empty
        // qualifier.
        return !a.empty() && upperAscii(a) == upperAscii(b);
    }

    // ---- expressions ----
    static int precedence(const std::string& op) {
        if (op == "*" || op == "/" || op == "%") return 3;
        if (op == "+" || op == "-" || op == "&" || op == "|" || op == "^") return 2;
        // Comparison and logical operators get -1, which ends the expression there.
        return -1;
    }

    // Precedence climbing: the right operand is read at p+1, so a-b-c groups as (a-b)-c. Bitwise
    // operators combine their operands' types; the others use the arithmetic rules.
    SqlType binary(int minPrec) {
        SqlType lhs = unary();
        std::optional<int> lhsConstant = intConstant_;
        while (i_ < end_ && tok().kind == TokenKind::Punct) {
            const std::string op = tok().text;
            const int p = precedence(op);
            if (p < 0 || p < minPrec) break;
            ++i_;
            columnOnly_ = false;
            SqlType rhs = binary(p + 1);
            if (op == "&" || op == "|" || op == "^") {
                lhs = combine(lhs, rhs);
            } else {
                lhs = arithmetic(op[0], constantBeside(lhs, lhsConstant, rhs),
                                 constantBeside(rhs, intConstant_, lhs));
            }
            lhsConstant.reset();
        }
        // After an operator lhsConstant is reset, so intConstant_ survives only when the whole
        // expression was a single integer constant.
        intConstant_ = lhsConstant;
        return lhs;
    }

    // An integer constant beside a decimal is a decimal of its own digits, not of int's ten.
    static SqlType constantBeside(const SqlType& t, std::optional<int> digits, const SqlType& other) {
        // Example: decimal(5,2)*3 treats 3 as decimal(1,0) and gives decimal(7,2); with int's
        // decimal(10,0) it would give decimal(16,2).
        if (!digits || other.base != SqlBase::Decimal) return t;
        return {SqlBase::Decimal, 0, *digits, 0};
    }

    // The digits of an integer constant just read (a sign before it included), nullopt after anything else.
    SqlType primary() {
        const size_t at = i_;
        SqlType t = primaryTerm();
        intConstant_.reset();
        // Only a lone number token typed int counts as an integer constant.
        if (i_ == at + 1 && t_[at].kind == TokenKind::Number && t.base == SqlBase::Int)
            intConstant_ = significantDigits(t_[at].text);
        return t;
    }

    static int significantDigits(const std::string& number) {
        const size_t first = number.find_first_not_of('0');
        // Leading zeros are ignored: "007" gives 1, and "0" gives 1.
        return first == std::string::npos ? 1 : static_cast<int>(number.size() - first);
    }

    SqlType unary() {
        // A sign clears columnOnly_, so "-a" is not named a.
        if (punct("-") || punct("+") || punct("~")) {
            ++i_;
            columnOnly_ = false;
            return unary();
        }
        return primary();
    }

    std::vector<SqlType> arguments() {
        std::vector<SqlType> args;
        expect("(");
        if (punct(")")) {
            ++i_;
            return args;
        }
        for (;;) {
            // "*" (as in COUNT(*)) is typed unknown; DISTINCT and ALL before an argument are
            // skipped.
            if (word("DISTINCT") || word("ALL")) ++i_;
            if (punct("*")) {
                ++i_;
                args.push_back({});
            } else {
                args.push_back(expression());
            }
            if (punct(",")) {
                ++i_;
                continue;
            }
            break;
        }
        if (punct(")"))
            ++i_;
        else
            skipUntilCloseThenClose();
        return args;
    }
    void skipUntilCloseThenClose() {
        skipUntilClose();
        expect(")");
    }

    // Skips a CASE condition up to THEN (or a simple CASE's input up to WHEN), over nested CASE...END.
    void skipTo(const char* kw) {
        // Nested CASE...END are counted so that an inner THEN or WHEN is not taken for this
        // CASE's.
        int level = 0, cases = 0;
        while (i_ < end_) {
            if (punct("(")) ++level;
            if (punct(")")) --level;
            if (word("CASE")) ++cases;
            if (word("END") && cases > 0) --cases;
            if (level == 0 && cases == 0 && word(kw)) return;
            ++i_;
        }
    }

    SqlType caseExpression() {
        ++i_; // CASE
        if (!word("WHEN")) skipTo("WHEN");
        SqlType result;
        bool any = false;
        while (word("WHEN")) {
            skipTo("THEN");
            if (!word("THEN")) return {};
            ++i_;
            SqlType branch = expression();
            // Branches that are the NULL literal are left out: CASE WHEN x THEN NULL ELSE 1.5 END
            // gives decimal(2,1).
            if (!nullLiteral_) result = any ? combine(result, branch) : branch, any = true;
        }
        if (word("ELSE")) {
            ++i_;
            SqlType branch = expression();
            if (!nullLiteral_) result = any ? combine(result, branch) : branch, any = true;
        }
        if (word("END")) ++i_;
        // Cleared so that the CASE as a whole does not count as a NULL branch for an enclosing
        // CASE.
        nullLiteral_ = false;
        return result;
    }

    SqlType column(const std::vector<std::string>& parts) {
        // Set before the lookup, so an unresolved column still names its item from the text.
        lastColumn_ = parts.back();
        if (!scope_) return {};
        const std::string& name = parts.back();
        const std::string* qualifier = parts.size() >= 2 ? &parts[parts.size() - 2] : nullptr;
        for (const Source& s : *scope_) {
            // The first source whose alias or table name matches the qualifier and has the column
            // wins; an unqualified name searches every source in order.
            if (qualifier && !sameName(s.alias, *qualifier) && !sameName(s.table, *qualifier)) continue;
            for (const NamedType& c : s.columns)
                if (sameName(c.name, name)) {
                    lastColumn_ = c.name;
                    return c.type;
                }
        }
        return {};
    }

    SqlType function(const std::string& name) {
        const std::string f = upperAscii(name);
        if (f == "CAST" || f == "TRY_CAST") {
            expect("(");
            expression();
            if (!word("AS")) {
                skipUntilCloseThenClose();
                return {};
            }
            ++i_;
            std::string type;
            int level = 0;
            while (i_ < end_) {
                if (punct("(")) ++level;
                if (punct(")")) {
                    if (level == 0) break;
                    --level;
                }
                // The type text is rebuilt from tokens, with a blank after a word unless "("
                // follows it: "varchar (20)" becomes "varchar(20)".
                type += tok().text;
                type += (tok().kind == TokenKind::Word && !punct("(", 1)) ? " " : "";
                ++i_;
            }
            expect(")");
            return sqlTypeFromDeclared(type);
        }
        if (f == "CONVERT" || f == "TRY_CONVERT") {
            expect("(");
            std::string type;
            int level = 0;
            // The type runs up to the first top-level comma; the value and any style argument are
            // read only to move past them.
            while (i_ < end_) {
                if (punct("(")) ++level;
                if (punct(")")) --level;
                if (level == 0 && punct(",")) break;
                type += tok().text;
                ++i_;
            }
            expect(",");
            expression();
            if (punct(",")) {
                ++i_;
                expression();
            }
            expect(")");
            return sqlTypeFromDeclared(type);
        }
        const std::vector<SqlType> args = arguments();
        // A window clause after the call is skipped; it does not change the type.
        if (word("OVER") && punct("(", 1)) {
            ++i_;
            skipGroup();
        }
        const SqlType a = args.empty() ? SqlType{} : args[0];
        if (f == "SUM" || f == "AVG") {
            // Whole types sum as int unless bigint; decimal goes to precision 38 and AVG keeps a
            // scale of at least 6: AVG over decimal(10,2) gives decimal(38,6).
            if (isWhole(a.base)) return a.base == SqlBase::BigInt ? a : SqlType{SqlBase::Int, 0, 10, 0};
            if (a.base == SqlBase::Money || a.base == SqlBase::SmallMoney) return {SqlBase::Money, 0, 19, 4};
            if (a.base == SqlBase::Decimal)
                return {SqlBase::Decimal, 0, 38, f == "AVG" ? std::max(a.scale, 6) : a.scale};
            if (a.base == SqlBase::Real || a.base == SqlBase::Float) return {SqlBase::Float, 0, 53, 0};
            return {};
        }
        // These functions give their first argument's type unchanged.
        if (f == "MIN" || f == "MAX" || f == "ABS" || f == "CEILING" || f == "FLOOR" || f == "ROUND" ||
            f == "SIGN" || f == "UPPER" || f == "LOWER" || f == "LTRIM" || f == "RTRIM" || f == "TRIM" ||
            f == "REVERSE" || f == "SUBSTRING" || f == "LEFT" || f == "RIGHT" || f == "NULLIF" ||
            f == "POWER")
            return a;
        // When the first argument is the NULL literal, the second argument's type is used.
        if (f == "ISNULL") return nullArg_.empty() || !nullArg_.front() ? a : (args.size() > 1 ? args[1] : a);
        if (f == "COALESCE") {
            // The arguments are folded from an unknown start, so NULL arguments drop out.
            SqlType r;
            for (const SqlType& x : args)
                r = combine(r, x);
            return r;
        }
        if (f == "COUNT" || f == "YEAR" || f == "MONTH" || f == "DAY" || f == "DATEPART" || f == "DATEDIFF" ||
            f == "LEN" || f == "CHARINDEX" || f == "PATINDEX" || f == "DATALENGTH" || f == "ASCII" ||
            f == "UNICODE" || f == "ISNUMERIC" || f == "ISDATE")
            return {SqlBase::Int, 0, 10, 0};
        if (f == "COUNT_BIG" || f == "ROW_NUMBER" || f == "RANK" || f == "DENSE_RANK")
            return {SqlBase::BigInt, 0, 19, 0};
        if (f == "GETDATE" || f == "GETUTCDATE" || f == "SYSDATETIME") return {SqlBase::DateTime, 0, 23, 3};
        if (f == "DATEADD")
            return args.size() == 3 && args[2].known() ? args[2] : SqlType{SqlBase::DateTime, 0, 23, 3};
        if (f == "REPLACE" || f == "REPLICATE" || f == "SPACE") return {SqlBase::VarChar, 8000, 0, 0};
        if (f == "STR") return {SqlBase::Char, 10, 0, 0};
        if (f == "CHAR") return {SqlBase::Char, 1, 0, 0};
        if (f == "SQRT" || f == "LOG" || f == "LOG10" || f == "EXP" || f == "PI" || f == "RAND" ||
            f == "SIN" || f == "COS" || f == "TAN")
            return {SqlBase::Float, 0, 53, 0};
        if (f == "SCOPE_IDENTITY" || f == "IDENT_CURRENT") return {SqlBase::Decimal, 0, 38, 0};
        return {};
    }

    SqlType primaryTerm() {
        nullLiteral_ = false;
        if (i_ >= end_) return {};
        const Token& k = tok();
        switch (k.kind) {
        case TokenKind::Number:
            ++i_;
            columnOnly_ = false;
            return numberLiteral(k.text);
        case TokenKind::String: {
            ++i_;
            columnOnly_ = false;
            const bool national = k.national;
            // A national literal is nvarchar; the length is at least 1, so '' gives varchar(1).
            return {national ? SqlBase::NVarChar : SqlBase::VarChar, std::max(1L, literalLength(k.text)), 0,
                    0};
        }
        case TokenKind::Variable: {
            ++i_;
            columnOnly_ = false;
            // Only these three system variables are typed; any other variable is unknown.
            if (upperAscii(k.text) == "@@IDENTITY") return {SqlBase::Decimal, 0, 38, 0};
            if (upperAscii(k.text) == "@@ROWCOUNT" || upperAscii(k.text) == "@@ERROR")
                return {SqlBase::Int, 0, 10, 0};
            return {};
        }
        case TokenKind::Punct:
            if (k.text == "(") {
                columnOnly_ = false;
                // Text nested deeper than any statement of ours is not followed (nor is the stack spent).
                if (++nesting_ > kMaxNesting || depth_ > kMaxNesting) {
                    i_ = end_;
                    return {};
                }
                struct Leave {
                    int& n;
                    ~Leave() { --n; }
                } leave{nesting_};
                if (word("SELECT", 1)) {
                    ++i_;
                    Reader inner(t_, i_, end_, tables_, depth_ + 1);
                    std::vector<NamedType> cols = inner.query();
                    i_ = inner.position();
                    expect(")");
                    // A scalar subquery takes its first column's type.
                    return cols.empty() ? SqlType{} : cols.front().type;
                }
                ++i_;
                SqlType inner = expression();
                const bool wasNull = nullLiteral_;
                expect(")");
                // "(NULL)" keeps its NULL mark, so CASE still leaves such a branch out.
                nullLiteral_ = wasNull;
                return inner;
            }
            return {};
        case TokenKind::Word:
        case TokenKind::Quoted:
            break;
        }
        if (k.kind == TokenKind::Word) {
            const std::string u = upperAscii(k.text);
            if (u == "NULL") {
                ++i_;
                columnOnly_ = false;
                nullLiteral_ = true;
                return {};
            }
            if (u == "CASE") {
                columnOnly_ = false;
                return caseExpression();
            }
            if (u == "CURRENT_TIMESTAMP") {
                ++i_;
                columnOnly_ = false;
                return {SqlBase::DateTime, 0, 23, 3};
            }
            // A word followed by "(" is a function call; the name is consumed and function()
            // starts at the "(".
            if (punct("(", 1)) {
                ++i_;
                columnOnly_ = false;
                if (u == "ISNULL") {
                    // Whether its first argument is the NULL literal.
                    nullArg_ = {isWord(tok(1), "NULL")};
                }
                return function(k.text);
            }
        }
        std::vector<std::string> parts;
        // Collects a dotted reference such as "t.col" as ["t","col"]; quoted names count as parts.
        while (i_ < end_ && (tok().kind == TokenKind::Word || tok().kind == TokenKind::Quoted)) {
            parts.push_back(t_[i_++].text);
            if (!punct(".")) break;
            while (punct("."))
                ++i_;
        }
        return column(parts);
    }

public:
    // Set by item() on the inner reader and read back by it afterwards to name the column.
    const Scope* scope_ = nullptr;
    std::optional<std::string> lastColumn_;
    bool columnOnly_ = true;

private:
    const std::vector<Token>& t_;
    size_t i_;
    size_t end_;
    const TableColumns& tables_;
    int depth_;
    // True while the last primary read was the NULL literal.
    bool nullLiteral_ = false;
    std::optional<int> intConstant_;
    // Parenthesis nesting within this reader, checked against kMaxNesting.
    int nesting_ = 0;
    static constexpr int kMaxNesting = 64;
    std::vector<bool> nullArg_;
};

} // namespace

// Example: "numeric(12, 3)" gives decimal(12,3); "varchar(max)" gives length -1; "DECIMAL" alone
// gives (18,0). The first word picks the type, so "double precision" is float and "national char
// varying" is nvarchar; "UNSIGNED BIG INT" is matched as a whole.
SqlType sqlTypeFromDeclared(const std::string& declared) {
    std::string d = upperAscii(declared);
    const size_t b = d.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    d = d.substr(b, d.find_last_not_of(" \t\r\n") - b + 1);
    const size_t paren = d.find('(');
    std::string base = d.substr(0, paren);
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    long n1 = -1, n2 = -1;
    bool maxLen = false;
    if (paren != std::string::npos) {
        const size_t close = d.find(')', paren);
        std::string args =
            d.substr(paren + 1, close == std::string::npos ? std::string::npos : close - paren - 1);
        args.erase(std::remove(args.begin(), args.end(), ' '), args.end());
        if (args == "MAX")
            maxLen = true;
        else {
            char* end = nullptr;
            n1 = std::strtol(args.c_str(), &end, 10);
            if (end && *end == ',') n2 = std::strtol(end + 1, nullptr, 10);
        }
    }
    const std::string word = base.substr(0, base.find(' '));
    // MAX gives -1; a missing or non-positive length gives 0.
    const long len = maxLen ? -1 : (n1 > 0 ? n1 : 0);
    if (in(word, {"INT", "INTEGER", "MEDIUMINT"})) return {SqlBase::Int, 0, 10, 0};
    if (word == "SMALLINT") return {SqlBase::SmallInt, 0, 5, 0};
    if (word == "TINYINT") return {SqlBase::TinyInt, 0, 3, 0};
    if (word == "BIT" || word == "BOOLEAN") return {SqlBase::Bit, 0, 1, 0};
    if (word == "BIGINT" || base == "UNSIGNED BIG INT") return {SqlBase::BigInt, 0, 19, 0};
    if (word == "REAL") return {SqlBase::Real, 0, 24, 0};
    if (word == "FLOAT" || word == "DOUBLE") return {SqlBase::Float, 0, 53, 0};
    if (word == "MONEY") return {SqlBase::Money, 0, 19, 4};
    if (word == "SMALLMONEY") return {SqlBase::SmallMoney, 0, 10, 4};
    if (word == "DATETIME" || word == "DATETIME2") return {SqlBase::DateTime, 0, 23, 3};
    if (word == "SMALLDATETIME") return {SqlBase::SmallDateTime, 0, 16, 0};
    if (word == "DATE") return {SqlBase::Date, 0, 10, 0};
    if (word == "DECIMAL" || word == "NUMERIC" || word == "DEC")
        return {SqlBase::Decimal, 0, n1 > 0 ? static_cast<int>(n1) : 18, n2 >= 0 ? static_cast<int>(n2) : 0};
    // A text type without a length keeps 0: the length is not known.
    if (word == "CHAR" || word == "CHARACTER") return {SqlBase::Char, len, 0, 0};
    if (word == "VARCHAR") return {SqlBase::VarChar, len, 0, 0};
    if (word == "NCHAR") return {SqlBase::NChar, len, 0, 0};
    if (word == "NVARCHAR" || word == "NATIONAL" || word == "VARYING") return {SqlBase::NVarChar, len, 0, 0};
    if (word == "TEXT" || word == "CLOB") return {SqlBase::Text, -1, 0, 0};
    if (word == "NTEXT") return {SqlBase::NText, -1, 0, 0};
    if (word == "IMAGE" || word == "BLOB") return {SqlBase::Image, -1, 0, 0};
    if (word == "VARBINARY") return {SqlBase::VarBinary, len, 0, 0};
    // Binary without a length is binary(1).
    if (word == "BINARY") return {SqlBase::Binary, n1 > 0 ? n1 : 1, 0, 0};
    return {};
}

std::string sqlTypeName(const SqlType& t) {
    auto sized = [&](const char* n) {
        // A length of -1 is written as "(max)"; an unknown base gives "".
        return std::string(n) + "(" + (t.length < 0 ? std::string("max") : std::to_string(t.length)) + ")";
    };
    switch (t.base) {
    case SqlBase::Bit:
        return "bit";
    case SqlBase::TinyInt:
        return "tinyint";
    case SqlBase::SmallInt:
        return "smallint";
    case SqlBase::Int:
        return "int";
    case SqlBase::BigInt:
        return "bigint";
    case SqlBase::SmallMoney:
        return "smallmoney";
    case SqlBase::Money:
        return "money";
    case SqlBase::Decimal:
        return "decimal(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case SqlBase::Real:
        return "real";
    case SqlBase::Float:
        return "float";
    case SqlBase::Date:
        return "date";
    case SqlBase::SmallDateTime:
        return "smalldatetime";
    case SqlBase::DateTime:
        return "datetime";
    case SqlBase::Char:
        return sized("char");
    case SqlBase::VarChar:
        return sized("varchar");
    case SqlBase::NChar:
        return sized("nchar");
    case SqlBase::NVarChar:
        return sized("nvarchar");
    case SqlBase::Text:
        return "text";
    case SqlBase::NText:
        return "ntext";
    case SqlBase::Binary:
        return sized("binary");
    case SqlBase::VarBinary:
        return sized("varbinary");
    case SqlBase::Image:
        return "image";
    default:
        return "";
    }
}

std::vector<NamedType> resultTypes(const std::string& select, const TableColumns& tables) {
    std::vector<Token> tokens;
    // A text that cannot be tokenized, or that does not start with SELECT or "(", gives no
    // columns.
    if (!skipOnError([&] { tokens = tokenize(select); })) return {};
    if (tokens.empty()) return {};
    if (!isWord(tokens[0], "SELECT") && !(tokens[0].kind == TokenKind::Punct && tokens[0].text == "("))
        return {};
    Reader r(tokens, 0, tokens.size(), tables, 0);
    return r.query();
}

} // namespace ocnp::data::dialect

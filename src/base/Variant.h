#pragma once
// The tagged value that many of the system's operations take and return.
#include "base/Currency.h"
#include "base/DateTime.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ocnp {

// Type numbers as the suite numbers them (VarType).
enum class VarType : int {
    Empty = 0,
    Null = 1,
    Long = 3,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Object = 9,
    Boolean = 11,
};

class Variant {
public:
    struct EmptyT {
        bool operator==(const EmptyT&) const = default;
    };
    struct NullT {
        bool operator==(const NullT&) const = default;
    };
    using Object = std::shared_ptr<void>;

    Variant() = default;
    Variant(int v) : v_(static_cast<int64_t>(v)) {}
    Variant(long v) : v_(static_cast<int64_t>(v)) {}
    Variant(long long v) : v_(static_cast<int64_t>(v)) {}
    Variant(double v) : v_(v) {}
    Variant(Currency v) : v_(v) {}
    Variant(DateTime v) : v_(v) {}
    Variant(bool v) : v_(v) {}
    Variant(const char* v) : v_(std::string(v)) {}
    Variant(std::string v) : v_(std::move(v)) {}
    Variant(std::string_view v) : v_(std::string(v)) {}

    static Variant null() {
        Variant v;
        v.v_ = NullT{};
        return v;
    }
    static Variant object(Object o) {
        Variant v;
        v.v_ = std::move(o);
        return v;
    }

    VarType type() const;
    bool isEmpty() const { return std::holds_alternative<EmptyT>(v_); }
    bool isNull() const { return std::holds_alternative<NullT>(v_); }
    bool isString() const { return std::holds_alternative<std::string>(v_); }
    bool isNumeric() const; // whole number, double or currency

    // Text form: numbers with "." as decimal point and no group separators, dates as the short
    // "dd/mm/yyyy" (with " hh:mm:ss" when the time is not midnight), Booleans "Verdadero"/"Falso",
    // empty and null as "".
    std::string toString() const;
    // Number value; text is read by the locale-free number rule (leading blanks, digits, "." decimal point;
    // stops at the first character that does not fit; 0 when nothing fits). Empty, null and false give 0,
    // true gives -1 as in the suite.
    double toDouble() const;
    int64_t toLong() const;      // rounds halves to even; std::overflow_error outside the range
    Currency toCurrency() const; // std::overflow_error outside the currency range
    bool toBool() const;
    // Texts are read as Regional::parseDate reads them (regional order, or ISO); numbers as day counts.
    std::optional<DateTime> toDate() const;

    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const Object* asObject() const { return std::get_if<Object>(&v_); }

    // Same type and same value; numbers of different kinds compare by value.
    bool operator==(const Variant& o) const;

    using Storage = std::variant<EmptyT, NullT, int64_t, double, Currency, DateTime, bool, std::string, Object>;
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

// The locale-free number rule shared by the lookups and the literal builders.
double leadingNumber(std::string_view text);

} // namespace ocnp

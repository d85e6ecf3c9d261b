/*
 * Decides how the filter fields react to keys: Enter alone ends a field's entry, Shift only picks
 * the direction the focus moves, and each typed character is passed, upper-cased or swallowed
 * according to the field's trimmed data field or tag. findByDataField gives callers a filter
 * field's position by name.
 */
#include "viewer/KeyboardService.h"

#include "outside/Utility.h"

namespace ocnp::viewer {

bool isExitKey(int keyCode, bool /*shift*/) {
    return keyCode == kKeyReturn;
}

Navigation keyAction(int /*keyCode*/, bool shift) {
    return shift ? Navigation::Previous : Navigation::Next;
}

namespace {

bool isDigit(char32_t ch) {
    return ch >= U'0' && ch <= U'9';
}

char32_t upperOf(char32_t ch) {
    // Both ranges sit 32 above their capitals, so 'a' (97) becomes 'A' (65) and ñ (0xF1) becomes Ñ
    // (0xD1).
    if (ch >= U'a' && ch <= U'z') return ch - 32;
    // Latin-1 small letters, except the division sign and ÿ (whose capital lies outside Latin-1).
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 32;
    return ch;
}

} // namespace

char32_t filterTypedCharacter(const std::string& dataField, const std::string& tag, char32_t ch) {
    // Control characters return before any field test, so backspace and delete still work in the
    // digit-only and date fields.
    if (ch < 32 || ch == 127) return ch;
    using outside::equalsIgnoreCase;
    using outside::trim;
    const std::string field = trim(dataField);
    if (equalsIgnoreCase(field, "TC")) return upperOf(ch);
    if (equalsIgnoreCase(field, "SUCURSAL") || equalsIgnoreCase(field, "NUMERO")) return isDigit(ch) ? ch : 0;
    if (equalsIgnoreCase(field, "FECHA_DESDE") || equalsIgnoreCase(field, "FECHA_HASTA") ||
        equalsIgnoreCase(trim(tag), "FECHA"))
        return (isDigit(ch) || ch == U'/' || ch == U'-') ? ch : 0;
    return ch;
}

// Both sides are trimmed on every comparison, so " numero " finds "NUMERO"; the first match wins
// when two fields share a name.
int findByDataField(const std::vector<std::string>& dataFields, const std::string& name) {
    for (size_t i = 0; i < dataFields.size(); ++i)
        if (outside::equalsIgnoreCase(outside::trim(dataFields[i]), outside::trim(name)))
            return static_cast<int>(i);
    return -1;
}

} // namespace ocnp::viewer

#pragma once
// The keyboard service of the utility library, as the filter fields use it: which key ends a field's
// entry, what a typed character becomes in a field, and the search of a control array by data field.
#include <string>
#include <vector>

namespace ocnp::viewer {

inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyBackspace = 8;

// Enter (key code 13) ends the entry of a field, with or without Shift; no other key does.
bool isExitKey(int keyCode, bool shift);

// Where the key action moves the focus after an exit key: forward in tab order, backward with Shift.
enum class Navigation { Next, Previous };
Navigation keyAction(int keyCode, bool shift);

// A typed character (a Unicode code point) for the field whose data field is given; 0 when the
// character is swallowed. Control characters (backspace and the like) always pass.
//   "TC":                  letters are upper-cased (ASCII and Latin-1, ñ -> Ñ);
//   "SUCURSAL", "NUMERO":  digits only;
//   "FECHA_DESDE", "FECHA_HASTA" or tag "FECHA": digits and the date separators "/" and "-";
//   any other field:       the character as typed.
char32_t filterTypedCharacter(const std::string& dataField, const std::string& tag, char32_t ch);

// The position of the element whose data field equals the name (ignoring case and surrounding
// blanks); -1 when none does.
int findByDataField(const std::vector<std::string>& dataFields, const std::string& name);

} // namespace ocnp::viewer

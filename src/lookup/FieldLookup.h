#pragma once
// The lookup of a filter field of the main window (F5, the "Consulta" button or a right click): the
// field's tag chooses the kind of lookup, the chosen value goes back into the field and the field then
// gets an Enter as if the operator had pressed it. A lookup closed without a choice changes no field.
#include <string>

namespace ocnp::lookup {

// What the lookup needs of the window that owns the filter fields (the control array txtfields).
class FilterFields {
public:
    virtual ~FilterFields() = default;
    // Index of the field that last received the focus or the click.
    virtual int currentField() const = 0;
    virtual std::string tag(int index) const = 0;
    virtual std::string text(int index) const = 0;
    virtual void setText(int index, const std::string& text) = 0;
    // Index of the field whose data field is `name` (ignoring case); -1 when none.
    virtual int findByDataField(const std::string& name) const = 0;
    // Runs the field's own key-down handling of Enter (key code 13, no shift).
    virtual void pressEnter(int index) = 0;
    // The utility library's date operation on the field.
    virtual void pickDate(int /*index*/) {}
};

void ConsultarCampo(FilterFields& fields);

} // namespace ocnp::lookup

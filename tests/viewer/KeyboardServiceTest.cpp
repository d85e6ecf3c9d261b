// The keyboard service and the filter fields' events.
#include "viewer/KeyboardService.h"
#include "viewer/VoucherViewer.h"
#include "data/dbdll/DB_Dll.h"

#include <gtest/gtest.h>

using namespace ocnp::viewer;

namespace {

// filterTypedCharacter returns the character to store, or 0 to drop it. A field named TC (in any
// case) uppercases letters, ñ included. SUCURSAL and NUMERO keep only digits and backspace. A
// field tagged FECHA drops the letter x, and other fields pass characters through.
TEST(KeyboardService, TypedCharactersPerField) {
    struct Case {
        const char* field;
        const char* tag;
        char32_t typed, expected;
    } cases[] = {
        {"TC", "V_TA_CPTE", U'f', U'F'},
        {"TC", "", U'ñ', U'Ñ'},
        {"TC", "", U'7', U'7'},
        {"tc", "", U'a', U'A'},
        {"TC", "", U'\b', U'\b'},
        {"SUCURSAL", "", U'5', U'5'},
        {"SUCURSAL", "", U'a', 0},
        {"SUCURSAL", "", U' ', 0},
        {"SUCURSAL", "", U'\b', U'\b'},
        {"NUMERO", "", U'-', 0},
        {"NUMERO", "", U'0', U'0'},
        {"LETRA", "", U'a', U'a'},
        {"FECHA_DESDE", "FECHA", U'/', U'/'},
        {"X", "FECHA", U'x', 0},
        {"FECHA_HASTA", "", U'3', U'3'},
        {"OTRO", "", U'x', U'x'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterTypedCharacter(c.field, c.tag, c.typed), c.expected)
            << c.field << " " << static_cast<unsigned>(c.typed);
}

// Only Return ends an entry, with or without shift, and shift turns Next into Previous.
// findByDataField trims and ignores case (" letra" finds 3) and gives -1 when no field matches.
TEST(KeyboardService, EnterEndsTheEntryAndMovesInTabOrder) {
    EXPECT_TRUE(isExitKey(kKeyReturn, false));
    EXPECT_TRUE(isExitKey(kKeyReturn, true));
    EXPECT_FALSE(isExitKey(9, false));
    EXPECT_FALSE(isExitKey(kKeyEscape, false));
    EXPECT_EQ(keyAction(kKeyReturn, false), Navigation::Next);
    EXPECT_EQ(keyAction(kKeyReturn, true), Navigation::Previous);
    EXPECT_EQ(findByDataField({"TC", "SUCURSAL", "NUMERO", "LETRA"}, " letra"), 3);
    EXPECT_EQ(findByDataField({"TC"}, "ZONA"), -1);
}

TEST(FilterFields, TheLookupIsAvailableOnlyOnTheVoucherTypeField) {
    // Field 0 carries the lookup tag V_TA_CPTE, and NUMERO sits at index 2.
    VoucherViewer v(ocnp::data::DbPrincipal());
    EXPECT_EQ(v.txtfields[0].tag, "V_TA_CPTE");
    EXPECT_EQ(v.fieldByDataField("NUMERO"), 2);
    // The walk ends back on 0, so the lookup is seen turning on again after being off.
    for (int i : {0, 1, 2, 3, 0}) {
        v.fieldGotFocus(i);
        EXPECT_EQ(v.currentField(), i);
        EXPECT_EQ(v.consultaEnabled(), i == 0) << i;
    }
    // A right click makes the field current and asks for the lookup; a left click only makes it current.
    v.fieldGotFocus(2);
    // The result says whether the lookup is asked for (right button); either button makes the
    // field current.
    EXPECT_TRUE(v.fieldMouseDown(0, true));
    EXPECT_EQ(v.currentField(), 0);
    EXPECT_FALSE(v.fieldMouseDown(3, false));
    EXPECT_EQ(v.currentField(), 3);
    // Every field is valid, empty ones included: Enter always moves on.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(v.fieldKeyDown(i, kKeyReturn, false));
        EXPECT_FALSE(v.fieldKeyDown(i, 'A', false));
    }
    // Key presses go through the same per-field filter by index: field 0 uppercases, and field 1
    // drops letters but lets Escape through.
    EXPECT_EQ(v.fieldKeyPress(0, U'x'), U'X');
    EXPECT_EQ(v.fieldKeyPress(1, U'x'), 0u);
    EXPECT_EQ(v.fieldKeyPress(1, static_cast<char32_t>(kKeyEscape)), static_cast<char32_t>(kKeyEscape));
}

} // namespace

/*
 * Tests readSetting, which looks up a key in a named section of an INI-style file and returns a
 * given default when the file, section or key cannot be found. The fixture writes one file with CR
 * LF endings, Windows-1252 bytes, comments, duplicate and malformed sections, and points
 * OCNP_APP_DIR at its folder, so a bare file name is found there. The last test uses no fixture
 * and passes a full path instead.
 */
#include "outside/Utility.h"

#include "base/AppPaths.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ocnp::outside {
namespace {
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

// Each test gets a fresh folder holding the same INI file.
class ReadSetting : public ::testing::Test {
protected:
    // Binary mode keeps the CR LF pairs and the raw 0xF1 bytes exactly as written. The final line
    // has no line break, so the reader must also take a last line that just ends.
    void SetUp() override {
        // Windows-1252 bytes, CR LF and odd lines a hand-edited file may hold.
        std::ofstream(dir.file("ZO000zi.INI"), std::ios::binary) << "; comentario\r\n"
                                                                    "Huerfana=sin seccion\r\n"
                                                                    "[VENTAS_EMPRESAFont]\r\n"
                                                                    "  Font  =  Tahoma  \r\n"
                                                                    "[ ventas_empresaStyles ]\r\n"
                                                                    "styles=2\r\n"
                                                                    "sin igual\r\n"
                                                                    "=valor sin clave\r\n"
                                                                    ";Styles=9\r\n"
                                                                    "Vacio=\r\n"
                                                                    "Comillas=\"  con blancos  \"\r\n"
                                                                    "Igual=a=b\r\n"
                                                                    "[Roto\r\n"
                                                                    "Styles=7\r\n"
                                                                    "[Se\xF1or]\r\n" // "Señor"
                                                                    "Nombre=Pe\xF1\x61\r\n"
                                                                    "[VENTAS_EMPRESAFont]\r\n"
                                                                    "Font=Segunda\r\n"
                                                                    "Clave=ultima sin salto";
    }
    // Members are built in declaration order, so dir exists before appDir reads its path. They are
    // destroyed in reverse, so the variable is restored before the folder goes away.
    TempDir dir;
    ScopedEnv appDir{"OCNP_APP_DIR", dir.str()};
};

// The section "VENTAS_EMPRESAFont" appears twice: Font gives "Tahoma" from the first copy, not
// "Segunda", yet Clave, found only in the second copy, is still read. Blanks inside the brackets
// and around key and value are trimmed, quotes are stripped but the blanks inside them are kept,
// and the value runs from the first "=" on.
TEST_F(ReadSetting, FindsKeysIgnoringCaseAndBlanks) {
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    } cases[] = {
        {"VENTAS_EMPRESAFont", "Font", "Tahoma"},
        {"ventas_empresafont", "FONT", "Tahoma"}, // the first of two equal sections wins
        {"VENTAS_EMPRESAStyles", "Styles", "2"},
        {"VENTAS_EMPRESAStyles", "Vacio", ""}, // stored empty is not missing
        {"VENTAS_EMPRESAStyles", "Comillas", "  con blancos  "},
        {"VENTAS_EMPRESAStyles", "Igual", "a=b"},
        {"SEÑOR", "nombre", "Peña"},
        {"VENTAS_EMPRESAFont", "Clave", "ultima sin salto"},
        // Missing, commented out, malformed: the default.
        {"VENTAS_EMPRESAFontSize", "FontSize", "def"},
        {"VENTAS_EMPRESAFont", "Size", "def"},
        {"", "Huerfana", "def"},
        {"VENTAS_EMPRESAStyles", "sin igual", "def"},
        {"VENTAS_EMPRESAStyles", "", "def"},
        {"Roto", "Styles", "def"},
    };
    // The streamed section and key name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(readSetting("ZO000zi.INI", c.section, c.key, "def"), c.want) << c.section << " / " << c.key;
}

// The file name is matched without regard to case, whether given bare or inside a full path.
TEST_F(ReadSetting, FileNameIgnoresCaseAndMayBeAPath) {
    EXPECT_EQ(readSetting("zo000zi.ini", "VENTAS_EMPRESAStyles", "Styles", "4"), "2");
    EXPECT_EQ(readSetting(dir.file("ZO000zi.INI"), "VENTAS_EMPRESAStyles", "Styles", "4"), "2");
    EXPECT_EQ(readSetting(dir.file("zo000ZI.ini"), "VENTAS_EMPRESAStyles", "Styles", "4"), "2");
}

// An empty name, a missing folder and a path to a folder all give the default rather than an
// error.
TEST_F(ReadSetting, MissingOrUnreadableFilesGiveTheDefault) {
    EXPECT_EQ(readSetting("otro.ini", "A", "B", "Segoe UI"), "Segoe UI");
    EXPECT_EQ(readSetting("", "A", "B", "9"), "9");
    EXPECT_EQ(readSetting(dir.file("no/such/dir/x.ini"), "A", "B", "9"), "9");
    EXPECT_EQ(readSetting(dir.str(), "A", "B", "9"), "9"); // a folder
}

// 4096 bytes of arbitrary values before a valid section must not stop the reader from reaching it.
TEST(ReadSettingFile, BinaryGarbageDoesNotBreakTheReader) {
    TempDir dir;
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    std::ofstream(dir.file("x.ini"), std::ios::binary) << junk << "\r\n[S]\r\nK=v\r\n";
    EXPECT_EQ(readSetting(dir.file("x.ini"), "S", "K", "d"), "v");
    EXPECT_EQ(readSetting(dir.file("x.ini"), "T", "K", "d"), "d");
}

} // namespace
} // namespace ocnp::outside

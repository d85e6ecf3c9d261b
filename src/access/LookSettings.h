#pragma once
// The plain rules of the look and feel: the operator's font and colour style, stored per workstation
// user and per database in the settings file, and the six palettes. The windows apply them
// (ui/ApplyLook.h).
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::access {

constexpr const char* kLookSettingsFile = "zo000zi.ini";

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct StylePalette {
    Rgb window;          // window background
    Rgb header;          // tab and grid header background
    Rgb input;           // input background
    Rgb text;            // text
    Rgb frameCaption;    // frame caption
    Rgb button;          // button background
    Rgb buttonText;      // button text
    Rgb gridLines;       // grid lines
    Rgb gridHeaderLines; // grid header lines
};

// Styles 0 to 4 have their own palette; any other number takes the last one.
StylePalette paletteFor(int style);

struct LookSettings {
    std::string font = "Segoe UI";
    double fontSize = 9; // 0 when the setting is not a usable size: the size is then left alone
    int style = 4;
};

// The section of one key: upper-cased user, "_", upper-cased database, and the key itself
// ("VENTAS_EMPRESAFont"). The key inside it is the key's own name.
std::string lookSection(const std::string& user, const std::string& database, const std::string& key);

// Reads Font, FontSize and Styles for this workstation user and the database of the main connection
// `db`; Estilo 0 or more replaces the Styles setting.
LookSettings readLookSettings(const data::DB_Dll& db, int Estilo);
// The same for a given user and database.
LookSettings readLookSettings(const std::string& user, const std::string& database, int Estilo);

} // namespace ocnp::access

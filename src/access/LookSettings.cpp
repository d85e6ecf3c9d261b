#include "access/LookSettings.h"

#include "data/dbdll/DB_Dll.h"
#include "outside/Utility.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ocnp::access {

StylePalette paletteFor(int style) {
    switch (style) {
    case 0:
        return {{239, 245, 250}, {214, 228, 240}, {255, 255, 255}, {34, 48, 62},   {78, 94, 110},
                {216, 229, 242}, {28, 44, 60},    {210, 222, 234}, {184, 202, 218}};
    case 1:
        return {{205, 208, 211}, {184, 188, 192}, {242, 243, 244}, {0, 0, 0},      {20, 20, 20},
                {218, 220, 222}, {0, 0, 0},       {198, 202, 206}, {170, 176, 182}};
    case 2:
        return {{242, 241, 225}, {220, 218, 200}, {255, 255, 244}, {58, 56, 46},   {95, 92, 76},
                {224, 221, 205}, {54, 52, 42},    {212, 208, 188}, {188, 184, 164}};
    case 3:
        return {{238, 238, 244}, {222, 222, 232}, {255, 255, 255}, {48, 48, 62},   {86, 86, 104},
                {220, 220, 232}, {42, 42, 56},    {210, 210, 222}, {188, 188, 206}};
    case 4:
        return {{235, 236, 238}, {218, 220, 222}, {255, 255, 255}, {42, 44, 46},   {88, 90, 92},
                {218, 221, 224}, {36, 38, 40},    {210, 212, 214}, {188, 192, 196}};
    default:
        return {{244, 245, 247}, {232, 235, 239}, {255, 255, 255}, {38, 42, 46},   {86, 90, 96},
                {224, 229, 234}, {34, 38, 42},    {214, 219, 224}, {190, 198, 206}};
    }
}

std::string lookSection(const std::string& user, const std::string& database, const std::string& key) {
    return outside::upper(user) + "_" + outside::upper(database) + key;
}

namespace {

// The leading number of a setting, whatever the regional settings ("10.5" and "10,5" alike: a file
// value must not change meaning with the workstation's region); 0 for text that is not a number.
double numberOr0(const std::string& text) {
    std::string t = outside::trim(text);
    std::replace(t.begin(), t.end(), ',', '.');
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && std::isfinite(v) ? v : 0;
}

} // namespace

LookSettings readLookSettings(const std::string& user, const std::string& database, int Estilo) {
    auto read = [&](const char* key, const char* fallback) {
        return outside::trim(
            outside::readSetting(kLookSettingsFile, lookSection(user, database, key), key, fallback));
    };
    LookSettings s;
    s.font = read("Font", "Segoe UI");
    const double size = numberOr0(read("FontSize", "9"));
    s.fontSize = size > 0 && size < 1000 ? size : 0;
    // A whole number; anything out of the 16-bit range is no style of the table either.
    const double style = std::round(numberOr0(read("Styles", "4")));
    s.style = style >= -32768 && style <= 32767 ? static_cast<int>(style) : -1;
    if (Estilo >= 0) s.style = Estilo;
    return s;
}

LookSettings readLookSettings(const data::DB_Dll& db, int Estilo) {
    // The look is kept per user and per main database.
    return readLookSettings(outside::Workstation::userName(), db.settings().gDBName, Estilo);
}

} // namespace ocnp::access

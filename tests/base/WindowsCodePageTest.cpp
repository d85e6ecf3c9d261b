// Our Windows-1252 conversions against the system's own code-page calls: every byte one way, every
// character of the Basic Multilingual Plane the other way.
#ifdef _WIN32
#include "base/Cp1252.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace ocnp {
namespace {

std::string systemUtf8(const std::wstring& w) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

TEST(WindowsCodePage, EveryByteReadsAsWindowsReadsIt) {
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t w = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, 0, &byte, 1, &w, 1), 1) << b;
        EXPECT_EQ(cp1252ToUtf8(std::string(1, byte)), systemUtf8(std::wstring(1, w))) << "byte " << b;
    }
}

TEST(WindowsCodePage, EveryCharacterIsWrittenAsWindowsWritesIt) {
    int differences = 0;
    for (unsigned long cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue; // halves of surrogate pairs are no characters
        const wchar_t w = static_cast<wchar_t>(cp);
        char out[4] = {};
        BOOL usedDefault = FALSE;
        const int n =
            WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &w, 1, out, sizeof out, "?", &usedDefault);
        ASSERT_EQ(n, 1) << cp;
        std::string utf8;
        appendUtf8(utf8, cp);
        if (utf8ToCp1252(utf8) != std::string(1, out[0]) && ++differences <= 10)
            ADD_FAILURE() << "U+" << std::hex << cp << ": ours " << utf8ToCp1252(utf8) << ", Windows "
                          << out[0];
    }
    EXPECT_EQ(differences, 0);
    // A character beyond the plane has no byte either.
    EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80"), "?");
}

} // namespace
} // namespace ocnp
#endif

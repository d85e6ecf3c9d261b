// The window tests run on Qt's offscreen platform, which draws with Qt's own palette. Some faults show
// only with the system's own: Windows's palette draws the selection of a list without the focus in the
// window's pale grey, so there a list of picks whose focus stays in a box beside it needs its chosen row
// drawn as the selection. Those tests are run again here, in a run of this program of their own on the
// system's platform (under Wine too: its windows need no screen to be drawn into a picture).
#include "support/RunProgram.h"
#include "ui/QtTestApp.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ocnp::ui {
namespace {

// A platform asked for by name is the one the windows are on: the run below relies on it.
TEST(SystemPlatform, TheWindowsAreOnThePlatformAskedFor) {
    // Read before the test application is made, which asks for offscreen when nothing was asked for.
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (asked.isEmpty()) GTEST_SKIP() << "no platform asked for by name";
    testing::qtApp();
    EXPECT_EQ(QGuiApplication::platformName(), asked);
}

#ifdef _WIN32
std::string thisProgram() {
    wchar_t path[32768] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    return ocnp::testing::utf8Text(std::wstring(path, n));
}

// The row Enter will pick, in the lookup and in the registered connections, stands out on Windows's
// own palette as it does offscreen.
TEST(SystemPlatform, TheChosenRowIsDrawnAsTheSelectionOnWindowsOwnPalette) {
    const std::vector<std::string> tests = {"SystemPlatform.TheWindowsAreOnThePlatformAskedFor",
                                            "LookupDialogTest.TheRowEnterPicksIsDrawnAsTheSelection",
                                            "AccessRegistryTest.TheChosenConnectionIsDrawnAsTheSelection"};
    std::string filter = "--gtest_filter=";
    for (const std::string& t : tests)
        filter += t + ":";
    const auto r = ocnp::testing::runProgram(thisProgram(), {filter}, {{"QT_QPA_PLATFORM", "windows"}},
                                             std::filesystem::current_path().string());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string& t : tests)
        EXPECT_NE(r.out.find("[       OK ] " + t + " "), std::string::npos) << t << " did not pass:\n" << r.out;
}
#endif

} // namespace
} // namespace ocnp::ui

// UTF-8 paths reach the file system as the text they are: the names the system lists are the names the
// program wrote, whatever the code page.
#include "base/FilePath.h"
#include "base/AppPaths.h"
#include "base/TextFile.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ocnp {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

const char* const kNames[] = {"Compañía Año", "Datos Ñandú", "OC_0001ÑANDU0010_01_02_2026.txt", "café crème",
                              "plain"};

TEST(FilePath, NamesReachTheSystemAsWritten) {
    TempDir dir;
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string folder = joinPath(pathText(dir.path()), name);
        const std::string file = joinPath(folder, std::string(name) + ".txt");
        ASSERT_TRUE(fs::create_directories(filePath(folder)));
        writeTextLines(file, {"línea"});
        EXPECT_EQ(readTextFile(file), "línea\r\n");
        // The system lists the names as they were given.
        std::vector<std::string> listed;
        for (const auto& e : fs::directory_iterator(filePath(folder)))
            listed.push_back(pathText(e.path().filename()));
        EXPECT_EQ(listed, std::vector<std::string>{std::string(name) + ".txt"});
#ifdef _WIN32
        // And the wide name is the text's own, not its bytes read through the code page.
        const int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(n - 1), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
        EXPECT_NE(GetFileAttributesW((dir.path() / wide).c_str()), INVALID_FILE_ATTRIBUTES);
#endif
        std::FILE* f = openFile(file, "ab");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(folderWriteProblem(folder), "");
    }
    // A folder below a file can be written by nobody, and the reason is given.
    std::ofstream(dir.path() / "archivo") << "x";
    EXPECT_NE(folderWriteProblem(joinPath(pathText(dir.path() / "archivo"), "carpeta")), "");
}

TEST(FilePath, EnvironmentValuesAndTheUsersFolder) {
    TempDir dir;
    // "ł" is outside the Windows-1252 code page: only the wide environment keeps it.
    const std::string mine = joinPath(pathText(dir.path()), "Usuario Peña ł");
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
#ifdef _WIN32
    // The environment as the system keeps it, in UTF-16.
    const std::wstring value = filePath(mine).wstring();
    ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", value.c_str()), 0);
#else
    ScopedEnv set("XDG_DATA_HOME", mine);
#endif
    EXPECT_EQ(environmentText(
#ifdef _WIN32
                  "LOCALAPPDATA"
#else
                  "XDG_DATA_HOME"
#endif
                  ),
              mine);
    EXPECT_EQ(AppPaths::userDataDir(), joinPath(mine, "ocnp"));
    EXPECT_EQ(environmentText("OCNP_NO_EXISTE_ESTA_VARIABLE"), "");
}

} // namespace
} // namespace ocnp

// ocnp.exe as Windows sees it before it runs: the icon Explorer and the shortcuts show, the version
// information of Properties > Details (in Spanish, accents intact), and the manifest that keeps it from
// asking for elevation and lets it take long paths and every monitor's scale. Read from the built file
// through the system's own resource calls, as Explorer reads them.
#ifdef _WIN32
#include "base/FilePath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace ocnp;

namespace {

std::wstring exePath() { return filePath(OCNP_EXE).wstring(); }

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The executable loaded as data: its resources, none of its code.
struct AsData {
    HMODULE module = LoadLibraryExW(exePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~AsData() {
        if (module) FreeLibrary(module);
    }
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
    }
};

// One text of the version information, in the language and code page the file declares.
std::string versionText(const std::vector<char>& info, const std::wstring& name) {
    struct Translation {
        WORD language, codePage;
    };
    Translation* t = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &size) ||
        size < sizeof(Translation))
        return "<sin traducción>";
    wchar_t key[96];
    swprintf(key, 96, L"\\StringFileInfo\\%04x%04x\\%ls", t->language, t->codePage, name.c_str());
    wchar_t* text = nullptr;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&text), &size) || !text) return "<sin " + utf8(name) + ">";
    return utf8(text);
}

TEST(ExecutableResources, IconVersionAndManifest) {
    AsData exe;
    ASSERT_NE(exe.module, nullptr) << GetLastError();

    // The icon: a group with the sizes Windows shows, from 16 to 256 pixels.
    const std::string group = exe.resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u) << "ocnp.exe carries no icon";
    const unsigned count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    EXPECT_GE(count, 6u);

    // The version information, in Spanish, with the program's version and its accents as written.
    const std::wstring path = exePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "ocnp.exe carries no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(versionText(info, L"FileDescription"),
              "ocnp: exportación de órdenes de compra y Visor de Comprobantes");
    EXPECT_EQ(versionText(info, L"ProductVersion"), OCNP_VERSION);
    EXPECT_EQ(versionText(info, L"OriginalFilename"), "ocnp.exe");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The manifest: as the user who starts it, long paths, per-monitor scale.
    const std::string manifest = exe.resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "ocnp.exe carries no manifest";
    for (const char* wanted : {"level=\"asInvoker\"", ">true</longPathAware>", ">PerMonitorV2</dpiAwareness>"})
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << " in:\n" << manifest;
}

} // namespace
#endif

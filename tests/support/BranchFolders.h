#pragma once
// The export writes each branch into "C:\OC_DIDUV" and "C:\OC_RERARARA"; a test keeps them inside its own
// folder `drive`. Elsewhere than Windows OCNP_DRIVE_C maps drive C there; on Windows, where the paths are
// used as they stand, the settings file in the application folder names the two folders instead.
#include <filesystem>
#include <fstream>
#include <string>

namespace ocnp::testing {

// The settings file's lines that name the two folders below `drive` (none but on Windows), for a test
// that writes its own [Exportacion] section.
inline std::string branchFolderKeys(const std::filesystem::path& drive) {
#ifdef _WIN32
    return "CarpetaSucursal1=" + (drive / "OC_DIDUV").string() + "\r\nCarpetaSucursal2=" +
           (drive / "OC_RERARARA").string() + "\r\n";
#else
    (void)drive;
    return {};
#endif
}

inline void keepBranchFoldersIn(const std::filesystem::path& appFolder, const std::filesystem::path& drive) {
#ifdef _WIN32
    std::ofstream(appFolder / "ZO000zi.INI", std::ios::binary) << "[Exportacion]\r\n" << branchFolderKeys(drive);
#else
    (void)appFolder;
    (void)drive;
#endif
}

} // namespace ocnp::testing

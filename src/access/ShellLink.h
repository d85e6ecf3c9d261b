#pragma once
// Windows shell links (.lnk) written and read back through the shell's own link object (IShellLinkW
// saved and loaded through IPersistFile). Only on Windows; texts are UTF-8.
#include <string>

namespace ocnp::access {

struct ShellLinkData {
    std::string target;
    std::string arguments;
    std::string workingFolder; // empty: none set
    std::string iconPath;
    int iconIndex = 0;
};

#ifdef _WIN32
// Writes the link file, never over an existing file: false (and nothing changed) when a file is already
// there, even one that appeared while the link was being written. Throws RaisedError with the failing
// call's HRESULT when it cannot write.
bool saveShellLink(const std::string& path, const ShellLinkData& link);
// Reads a link file back; throws RaisedError when it cannot be loaded.
ShellLinkData readShellLink(const std::string& path);
#endif

} // namespace ocnp::access

#pragma once
// Paths are UTF-8 text everywhere in this program. These are the one way they reach the file system:
// on Windows through the UTF-16 ("wide") calls, never through the ANSI code page, so a folder named
// "C:\Compañía Año" is that folder and no other; elsewhere the bytes pass unchanged.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ocnp {

// The file system's path for a UTF-8 text.
std::filesystem::path filePath(std::string_view utf8);
// A file system path back as UTF-8 text.
std::string pathText(const std::filesystem::path& path);
// A folder and a name joined by the system's separator, as UTF-8 text.
std::string joinPath(std::string_view folder, std::string_view name);

// std::fopen for a UTF-8 name (the mode as for fopen: "rb", "ab", "wx", ...).
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// An environment variable's value in UTF-8 ("" when unset); on Windows read from the wide environment.
std::string environmentText(const char* name);

} // namespace ocnp

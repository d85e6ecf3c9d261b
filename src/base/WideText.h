#pragma once
// UTF-8 to and from the UTF-16 of the system's wide calls (Windows only).
#ifdef _WIN32
#include <windows.h>

#include <string>
#include <string_view>

namespace ocnp {

inline std::wstring toWide(std::string_view utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

inline std::string fromWide(std::wstring_view w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// A text the system ended with a NUL.
inline std::string fromWide(const wchar_t* w) {
    return w ? fromWide(std::wstring_view(w)) : std::string();
}

} // namespace ocnp
#endif

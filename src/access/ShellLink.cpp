#include "access/ShellLink.h"

#ifdef _WIN32
#include "base/Steps.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

namespace ocnp::access {

namespace {

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// COM for the current thread while the object lives (a thread already in COM keeps its apartment).
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

// An interface pointer released when it goes.
template <class I> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    I* operator->() const { return p_; }
    void** out() { return reinterpret_cast<void**>(&p_); }

private:
    I* p_ = nullptr;
};

void check(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) throw RaisedError(static_cast<long>(hr), what);
}

void createLink(ComPtr<IShellLinkW>& link, ComPtr<IPersistFile>& file, const std::string& path) {
    check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out()),
          "No se pudo crear el acceso directo " + path);
    check(link->QueryInterface(IID_IPersistFile, file.out()), "No se pudo crear el acceso directo " + path);
}

} // namespace

void saveShellLink(const std::string& path, const ShellLinkData& data) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    createLink(link, file, path);
    const std::string failed = "No se pudo guardar el acceso directo " + path;
    check(link->SetPath(wide(data.target).c_str()), failed);
    check(link->SetArguments(wide(data.arguments).c_str()), failed);
    if (!data.workingFolder.empty())
        check(link->SetWorkingDirectory(wide(data.workingFolder).c_str()), failed);
    check(link->SetIconLocation(wide(data.iconPath).c_str(), data.iconIndex), failed);
    check(file->Save(wide(path).c_str(), TRUE), failed);
}

ShellLinkData readShellLink(const std::string& path) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    createLink(link, file, path);
    const std::string failed = "No se pudo leer el acceso directo " + path;
    check(file->Load(wide(path).c_str(), STGM_READ), failed);
    // Link texts are limited to INFOTIPSIZE characters; the arguments may be that long.
    wchar_t buf[INFOTIPSIZE + 1] = {};
    ShellLinkData d;
    check(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH), failed);
    d.target = utf8(buf);
    buf[0] = L'\0';
    check(link->GetArguments(buf, INFOTIPSIZE), failed);
    d.arguments = utf8(buf);
    buf[0] = L'\0';
    check(link->GetWorkingDirectory(buf, MAX_PATH), failed);
    d.workingFolder = utf8(buf);
    buf[0] = L'\0';
    int index = 0;
    check(link->GetIconLocation(buf, MAX_PATH, &index), failed);
    d.iconPath = utf8(buf);
    d.iconIndex = index;
    return d;
}

} // namespace ocnp::access
#endif

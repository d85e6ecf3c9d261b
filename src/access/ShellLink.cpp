#include "access/ShellLink.h"

#ifdef _WIN32
#include "base/Steps.h"
#include "base/WideText.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <string>

namespace ocnp::access {

namespace {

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

bool saveShellLink(const std::string& path, const ShellLinkData& data) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    createLink(link, file, path);
    const std::string failed = "No se pudo guardar el acceso directo " + path;
    check(link->SetPath(toWide(data.target).c_str()), failed);
    check(link->SetArguments(toWide(data.arguments).c_str()), failed);
    if (!data.workingFolder.empty())
        check(link->SetWorkingDirectory(toWide(data.workingFolder).c_str()), failed);
    check(link->SetIconLocation(toWide(data.iconPath).c_str(), data.iconIndex), failed);
    // The link object replaces whatever is at the name it saves to: it saves under a name of its own
    // beside the link, which then takes the link's name only if that name is still free.
    const std::wstring wide = toWide(path);
    const std::wstring temp = wide + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    check(file->Save(temp.c_str(), FALSE), failed);
    if (MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw RaisedError(static_cast<long>(HRESULT_FROM_WIN32(error)), failed);
}

ShellLinkData readShellLink(const std::string& path) {
    ComScope com;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    createLink(link, file, path);
    const std::string failed = "No se pudo leer el acceso directo " + path;
    check(file->Load(toWide(path).c_str(), STGM_READ), failed);
    // Link texts are limited to INFOTIPSIZE characters; the arguments may be that long.
    wchar_t buf[INFOTIPSIZE + 1] = {};
    ShellLinkData d;
    check(link->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH), failed);
    d.target = fromWide(buf);
    buf[0] = L'\0';
    check(link->GetArguments(buf, INFOTIPSIZE), failed);
    d.arguments = fromWide(buf);
    buf[0] = L'\0';
    check(link->GetWorkingDirectory(buf, MAX_PATH), failed);
    d.workingFolder = fromWide(buf);
    buf[0] = L'\0';
    int index = 0;
    check(link->GetIconLocation(buf, MAX_PATH, &index), failed);
    d.iconPath = fromWide(buf);
    d.iconIndex = index;
    return d;
}

} // namespace ocnp::access
#endif

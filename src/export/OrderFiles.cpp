#include "export/OrderFiles.h"

#include "base/Clock.h"
#include "base/FilePath.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "data/dbdll/ErrorLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ocnp::exportjob {

namespace fs = std::filesystem;

namespace {

const char* kSource = "CargarOrdenDeCompra";

// 61 (disk full) when the disk is full, 75 (path/file access error) otherwise. The operator reads the
// reason in Spanish; the system's own text goes to the error log.
[[noreturn]] void cannotWrite(const std::string& path, int error) {
    const long number = error == ENOSPC || error == EFBIG ? 61 : 75;
    const std::string text = "No se pudo escribir el archivo " + path;
    data::logSystemError(kSource, number, text + ": " + std::strerror(error));
    throw RaisedError(number, text + ": " + fileErrorText(error), kSource);
}

constexpr size_t kLargestCompared = 1 << 20; // larger orders are simply written again
constexpr int kTemporaryTries = 16;          // fresh names tried when one is taken

// The machine, as 8 hex digits: a leftover of this machine can be told from a live file of another
// workstation writing to the same share.
const std::string& hostTag() {
    static const std::string tag = [] {
        std::string host;
#ifdef _WIN32
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(name, &size)) host = fromWide(std::wstring_view(name, size));
#else
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0) host = name;
#endif
        uint32_t h = 2166136261u; // FNV-1a
        for (unsigned char c : host) h = (h ^ c) * 16777619u;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", h);
        return std::string(hex);
    }();
    return tag;
}

unsigned long processId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

bool processAlive(unsigned long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    if (pid == 0 || pid > 0x7fffffffUL) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Hex digits from `from` to `to`, at most `digits` of them; their value in `value` when given.
bool hexField(const std::string& s, size_t from, size_t to, size_t digits, unsigned long* value = nullptr) {
    if (to <= from || to - from > digits) return false;
    unsigned long v = 0;
    for (size_t i = from; i < to; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isxdigit(c)) return false;
        v = v * 16 + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if (value) *value = v;
    return true;
}

} // namespace

std::string temporaryName() {
    thread_local std::mt19937_64 random([] {
        std::random_device device;
        return (static_cast<uint64_t>(device()) << 32) ^ device() ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    char name[64];
    std::snprintf(name, sizeof name, ".ocnp-%s-%lx-%012llx.tmp", hostTag().c_str(), processId(),
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    return name;
}

bool isStaleLeftover(const std::string& fileName, double ageSeconds) {
    // Earlier versions wrote an order under ".<its name>.part", "OC_" names only.
    if (fileName.rfind(".OC_", 0) == 0 && endsWith(fileName, ".txt.part")) return ageSeconds >= kLeftoverAge;
    // ".ocnp-" host "-" process "-" random ".tmp"
    if (fileName.rfind(".ocnp-", 0) != 0 || !endsWith(fileName, ".tmp")) return false;
    const size_t hostEnd = fileName.find('-', 6);
    if (hostEnd == std::string::npos) return false;
    const size_t pidEnd = fileName.find('-', hostEnd + 1);
    if (pidEnd == std::string::npos) return false;
    unsigned long pid = 0;
    if (!hexField(fileName, 6, hostEnd, 8) || !hexField(fileName, hostEnd + 1, pidEnd, 8, &pid) ||
        !hexField(fileName, pidEnd + 1, fileName.size() - 4, 16))
        return false;
    if (ageSeconds >= kLeftoverAge) return true;
    return fileName.compare(6, hostEnd - 6, hostTag()) == 0 && pid != processId() && !processAlive(pid);
}

// Only regular files under our own names; a link planted under such a name is not ours and stays.
// A folder that cannot be read is left as it is: the export reports what matters about it.
void DiskExportFiles::clearLeftovers(const std::string& folder) noexcept {
    containAll([&] {
        std::error_code ec;
        const auto now = fs::file_time_type::clock::now();
        const fs::path where = filePath(folder);
        for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path path = it->path();
            if (path.filename().native().empty() || path.filename().native()[0] != '.') continue;
            std::error_code e;
            if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
            const auto when = fs::last_write_time(path, e);
            if (e) continue;
            const double age = std::chrono::duration<double>(now - when).count();
            const std::string name = pathText(path.filename());
            if (isStaleLeftover(name, age)) fs::remove(path, e);
        }
    });
}

#ifdef _WIN32
namespace {

int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    default: return EIO;
    }
}

// The system's wide path of a file of the folder (both in UTF-8).
std::wstring widePath(const std::string& folder, const std::string& name) {
    std::wstring path = toWide(folder);
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + toWide(name);
}

// The file in place holds exactly `bytes`: a plain file (no link or junction, which is opened as itself
// and refused), of that size.
bool sameAsInPlace(const std::wstring& path, std::string_view bytes) {
    if (bytes.size() > kLargestCompared) return false;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool same = GetFileInformationByHandle(h, &info) &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                info.nNumberOfLinks == 1 && info.nFileSizeHigh == 0 && info.nFileSizeLow == bytes.size();
    if (same) {
        std::string in(bytes.size(), '\0');
        DWORD got = 0, total = 0;
        while (total < in.size() && ReadFile(h, in.data() + total, static_cast<DWORD>(in.size() - total), &got, nullptr) &&
               got > 0)
            total += got;
        same = total == in.size() && in == bytes;
    }
    CloseHandle(h);
    return same;
}

} // namespace

// The file in place is compared first: an order exported again unchanged writes nothing. Otherwise it is
// written under a fresh temporary name created exclusively (CREATE_NEW never opens what is there, a link
// or junction included) and committed to disk before it takes its name: Windows cannot flush the files
// of one folder short of the whole volume, which needs administrator rights.
StagedOrder DiskExportFiles::stage(const std::string& folder, const std::string& name, std::string_view bytes) {
    StagedOrder order{folder, name, -1, {}};
    if (sameAsInPlace(widePath(folder, name), bytes)) {
        order.unchanged = true;
        return order;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int i = 0; i < kTemporaryTries && h == INVALID_HANDLE_VALUE; ++i) {
        order.temp = newTemporaryName();
        h = CreateFileW(widePath(folder, order.temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        order.temp.clear();
        cannotWrite(joinPath(folder, name), errnoFor(error));
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        DWORD n = 0;
        ok = WriteFile(h, p, static_cast<DWORD>(std::min<size_t>(left, 1u << 30)), &n, nullptr) != 0;
        p += n;
        left -= n;
    }
    if (ok) ok = FlushFileBuffers(h) != 0;
    error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) {
        discard(order);
        cannotWrite(joinPath(folder, name), errnoFor(error));
    }
    return order;
}

void DiskExportFiles::publish(StagedOrder& order) {
    const std::wstring final = widePath(order.folder, order.name);
    if (order.unchanged) {
        // The order keeps its file, with the time of this export.
        HANDLE h = CreateFileW(final.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            SetFileTime(h, nullptr, nullptr, &now);
            CloseHandle(h);
        }
        ++kept_;
        return;
    }
    // Another workstation may be replacing the same file at this moment, or a reader holding it open:
    // the replacement is tried again for a short while before it is given up.
    DWORD error = 0;
    for (int i = 0; i < 50; ++i) {
        if (MoveFileExW(widePath(order.folder, order.temp).c_str(), final.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = 0;
            break;
        }
        error = GetLastError();
        const DWORD attributes = GetFileAttributesW(final.c_str());
        const bool folderInTheWay =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || folderInTheWay) break;
        Sleep(20);
    }
    if (error) {
        discard(order);
        cannotWrite(joinPath(order.folder, order.name), errnoFor(error));
    }
    order.temp.clear();
    noteWritten(order.folder);
}

void DiskExportFiles::discard(StagedOrder& order) noexcept {
    if (order.temp.empty()) return;
    DeleteFileW(widePath(order.folder, order.temp).c_str());
    order.temp.clear();
}

void DiskExportFiles::noteWritten(const std::string& folder) {
    ++written_;
    std::lock_guard lock(mutex_);
    writtenFolders_.insert(folder);
}

DiskExportFiles::~DiskExportFiles() = default;
void DiskExportFiles::folderDone(const std::string&) {}
#else
namespace {

int writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Reads the whole of a small file from its start; false when it cannot or it is not that size.
bool readAll(int fd, std::string& into, size_t size) {
    into.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, into.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint64_t nameHash(std::string_view name) {
    return std::hash<std::string_view>()(name);
}

// The file already under the name holds exactly `bytes`: an order exported again unchanged, as most are
// from one day to the next. Only a plain file with no other name counts (a link is never followed).
bool sameAsInPlace(int dir, const char* name, std::string_view bytes) {
    if (bytes.size() > kLargestCompared) return false;
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    thread_local std::string in;
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                      static_cast<size_t>(st.st_size) == bytes.size() && readAll(fd, in, bytes.size()) &&
                      std::string_view(in) == bytes;
    ::close(fd);
    return same;
}

// The names a folder holds, read in one pass, as their sorted hashes (8 bytes a name, however many
// years of orders the folder keeps); nothing when it cannot be read.
std::optional<std::vector<uint64_t>> namesIn(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint64_t> names;
    while (const dirent* e = ::readdir(d))
        names.push_back(nameHash(e->d_name));
    ::closedir(d);
    std::sort(names.begin(), names.end());
    names.shrink_to_fit();
    return names;
}

} // namespace

// The folder is opened once and the files are named relative to it: the system does not walk the
// folder's path again for every file. Called with the lock held.
int DiskExportFiles::folderFor(const std::string& folder, const std::string& name) {
    if (folder != openFolder_ || folderFd_ < 0) {
        if (folderFd_ >= 0) ::close(folderFd_);
        openFolder_ = folder;
        anonymousFiles_ = anonymousAllowed_;
        folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) cannotWrite(folder + "/" + name, errno);
        inPlace_ = namesIn(folderFd_);
    }
    return folderFd_;
}

// Whether a file may stand under the name: only those are opened to be compared, so a new order (every
// order of a first export) costs no failed open. A name another export adds meanwhile is written and
// replaces that file, as any changed order does. Called with the lock held.
bool DiskExportFiles::mayBeInPlace(const std::string& name) const {
    // Two names of one hash cost one open that finds nothing, never a comparison missed.
    return !inPlace_ || std::binary_search(inPlace_->begin(), inPlace_->end(), nameHash(name));
}

// Creates a fresh temporary file in the folder for the order, open for writing: exclusively (never
// opening what is there, a planted link included), under a name made anew while one is taken.
int DiskExportFiles::createTemporary(StagedOrder& order, int dir) {
    for (int i = 0; i < kTemporaryTries; ++i) {
        order.temp = newTemporaryName();
        const int fd = ::openat(dir, order.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    const int error = errno;
    order.temp.clear();
    errno = error;
    return -1;
}

// The file in place is compared first: an order exported again unchanged writes nothing. Otherwise the
// file is made without a name where the system can (O_TMPFILE) and linked in under its name once complete:
// a reader of the folder never sees part of it. Elsewhere (network shares, some FUSE file systems) it is
// written under a fresh temporary name and renamed.
StagedOrder DiskExportFiles::stage(const std::string& folder, const std::string& name, std::string_view bytes) {
    int dir;
    bool compare;
    {
        // Once per file, and the writer threads meet here: one short hold of the lock.
        std::lock_guard lock(mutex_);
        dir = folderFor(folder, name);
        compare = mayBeInPlace(name);
    }
    StagedOrder order{folder, name, -1, {}};
    if (compare && sameAsInPlace(dir, name.c_str(), bytes)) {
        order.unchanged = true;
        return order;
    }
#ifdef O_TMPFILE
    if (anonymousFiles_.load(std::memory_order_relaxed)) {
        order.fd = ::openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (order.fd >= 0) {
            if (int error = writeAll(order.fd, bytes)) {
                discard(order);
                cannotWrite(folder + "/" + name, error);
            }
            return order;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            cannotWrite(folder + "/" + name, errno);
        anonymousFiles_ = false; // the file system cannot: the usual way from now on
    }
#endif
    const int fd = createTemporary(order, dir);
    if (fd < 0) cannotWrite(folder + "/" + name, errno);
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        discard(order);
        cannotWrite(folder + "/" + name, error);
    }
    return order;
}

// Links a file made without a name into the folder. By its descriptor where the system lets a program
// do so with the files it made itself (Linux 6.10 on), else through /proc, which costs a walk of
// /proc/self/fd for every file. A name that exists is never replaced nor followed (EEXIST).
int DiskExportFiles::linkAnonymous(int fd, int dir, const char* name) {
#ifdef AT_EMPTY_PATH
    if (linkByDescriptor_.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EPERM && errno != ENOENT && errno != EINVAL) return errno;
        linkByDescriptor_ = false;
    }
#endif
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Gives a file made without a name a fresh temporary name, to be renamed over the file in place.
int DiskExportFiles::linkUnderTemporaryName(StagedOrder& order, int dir) {
    int error = 0;
    for (int i = 0; i < kTemporaryTries; ++i) {
        order.temp = newTemporaryName();
        if ((error = linkAnonymous(order.fd, dir, order.temp.c_str())) != EEXIST) break;
    }
    if (error) order.temp.clear();
    return error;
}

void DiskExportFiles::publish(StagedOrder& order) {
    int dir;
    {
        std::lock_guard lock(mutex_);
        dir = folderFor(order.folder, order.name);
        // The folder is to be flushed from here on: a name that then fails to be given costs a flush of
        // the files written before it, which the export makes after a failure anyway.
        if (!order.unchanged) writtenFolders_.insert(order.folder);
    }
    if (order.unchanged) {
        // The order keeps its file, with the time of this export (a file replaced meanwhile by another
        // export holds the same order).
        ::utimensat(dir, order.name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        ++kept_;
        return;
    }
    int error = 0;
    if (order.fd >= 0) {
        const int linked = linkAnonymous(order.fd, dir, order.name.c_str());
        if (linked == 0) {
            error = ::close(order.fd) != 0 ? errno : 0;
            order.fd = -1;
            if (error) ::unlinkat(dir, order.name.c_str(), 0);
        } else if (linked == EEXIST || linked == ENOENT) {
            // A file of that name from an earlier run (replaced in one step, as a rename does), or no
            // /proc to name the file by: through a temporary name.
            error = linkUnderTemporaryName(order, dir);
            if (::close(order.fd) != 0 && !error) error = errno;
            order.fd = -1;
        } else
            error = linked;
    }
    if (!error && !order.temp.empty()) {
        if (::renameat(dir, order.temp.c_str(), dir, order.name.c_str()) != 0)
            error = errno;
        else
            order.temp.clear();
    }
    if (error) {
        discard(order);
        cannotWrite(order.folder + "/" + order.name, error);
    }
    ++written_;
}

void DiskExportFiles::discard(StagedOrder& order) noexcept {
    if (order.fd >= 0) ::close(order.fd); // a file without a name goes with its last descriptor
    order.fd = -1;
    if (!order.temp.empty()) {
        std::lock_guard lock(mutex_);
        if (order.folder == openFolder_ && folderFd_ >= 0)
            ::unlinkat(folderFd_, order.temp.c_str(), 0);
        else
            ::unlink((order.folder + "/" + order.temp).c_str());
    }
    order.temp.clear();
}

// The folder may be removed or replaced before the next export: it is opened afresh then.
void DiskExportFiles::folderDone(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (folder != openFolder_ || folderFd_ < 0) return;
    ::close(folderFd_);
    folderFd_ = -1;
    openFolder_.clear();
}

DiskExportFiles::~DiskExportFiles() {
    if (folderFd_ >= 0) ::close(folderFd_);
}
#endif

void DiskExportFiles::flushFolders(const std::vector<std::string>& folders) {
#ifndef _WIN32
    std::vector<dev_t> flushed;
    for (const std::string& folder : folders) {
        {
            std::lock_guard lock(mutex_);
            if (!writtenFolders_.erase(folder)) continue;
        }
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = fd < 0 ? errno : 0;
        struct stat st {};
        if (!error && ::fstat(fd, &st) != 0) error = errno;
        if (!error && std::find(flushed.begin(), flushed.end(), st.st_dev) == flushed.end()) {
#ifdef __linux__
            if (::syncfs(fd) != 0) error = errno;
#else
            ::sync();
#endif
            flushed.push_back(st.st_dev);
        }
        // The folder's own entries (the new names), where the file system keeps them apart.
        if (!error && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
        if (fd >= 0) ::close(fd);
        if (error)
            throw RaisedError(error == ENOSPC ? 61 : 75,
                              "No se pudieron guardar en disco los archivos de " + folder, kSource);
    }
#else
    (void)folders; // each file was committed as it was written
#endif
}

namespace {
ExportFiles* installed = nullptr;
}

ExportFiles& exportFiles() {
    static DiskExportFiles disk;
    return installed ? *installed : disk;
}

void setExportFiles(ExportFiles* files) {
    installed = files;
}

// --- the writer threads -----------------------------------------------------------------------------

unsigned OrderWriter::defaultWriters() {
    return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

OrderWriter::OrderWriter(std::string folder, ExportFiles& files, size_t maxQueuedBytes, unsigned writers)
    : folder_(std::move(folder)), files_(files), maxQueuedBytes_(maxQueuedBytes) {
    running_ = std::max(1u, writers);
    for (unsigned i = 0; i < running_; ++i)
        threads_.emplace_back([this] { run(); });
}

OrderWriter::~OrderWriter() {
    stop();
}

void OrderWriter::push(std::string name, std::string bytes, const std::function<void()>& whileWaiting) {
    std::unique_lock lock(mutex_);
    // One order always fits, however large; beyond it the reader waits for the writers, and every
    // wait slice it hears of the wait (to keep a display alive, or to be stopped).
    auto room = [&] { return failure_ || queue_.empty() || queuedBytes_ + bytes.size() <= maxQueuedBytes_; };
    while (!room()) {
        readerWaiting_ = true;
        const bool got = roomForReader_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs), room);
        readerWaiting_ = false;
        if (got || !whileWaiting) continue;
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
    if (failure_) {
        lock.unlock();
        finish();
    }
    queuedBytes_ += bytes.size();
    queue_.push_back(Order{pushed_++, std::move(name), std::move(bytes)});
    // The threads are woken only when one sleeps: most orders find one at work.
    if (writersWaiting_ > 0) workForWriters_.notify_one();
}

void OrderWriter::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    workForWriters_.notify_all();
}

bool OrderWriter::waitFinished(int ms) {
    std::unique_lock lock(mutex_);
    return threadsDone_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return running_ == 0; });
}

// The orders not yet named are let go: those still queued are never written, those written are
// discarded, and an order being named as this is called keeps its name (it is complete).
void OrderWriter::abandon() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cut(nextToPublish_.load(std::memory_order_relaxed));
}

void OrderWriter::stop() {
    close();
    bool joined = false;
    for (std::thread& t : threads_)
        if (t.joinable()) {
            t.join();
            joined = true;
        }
    if (joined) files_.folderDone(folder_);
}

void OrderWriter::finish() {
    stop();
    if (auto f = failure()) std::rethrow_exception(f);
}

std::exception_ptr OrderWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

// The first order to fail, by its place in the queue, is the one reported; nothing after it takes its
// name. Called with the lock held.
void OrderWriter::failAt(uint64_t number, std::exception_ptr error) {
    if (number < cut_) failure_ = std::move(error);
    cut(number);
}

// No order from `number` on takes its name: the queue is emptied and what was written of them is let
// go. Called with the lock held.
void OrderWriter::cut(uint64_t number) {
    cut_ = std::min(cut_, number);
    for (auto it = staged_.lower_bound(cut_); it != staged_.end(); it = staged_.erase(it))
        files_.discard(it->second);
    queue_.clear();
    queuedBytes_ = 0;
    roomForReader_.notify_all();
    workForWriters_.notify_all();
}

// Gives their names to the orders written, as long as the next one in order is among them. One thread at
// a time names orders: a thread that finds another at it goes back to writing, and the one naming takes
// its orders too, since it looks for the next order under the lock before it stops.
void OrderWriter::publishReady() {
    {
        std::lock_guard lock(mutex_);
        if (publishing_) return;
        publishing_ = true;
    }
    for (;;) {
        StagedOrder order;
        uint64_t number;
        {
            std::lock_guard lock(mutex_);
            const uint64_t next = nextToPublish_.load(std::memory_order_relaxed);
            auto it = next < cut_ ? staged_.find(next) : staged_.end();
            if (it == staged_.end()) {
                publishing_ = false;
                return;
            }
            number = it->first;
            order = std::move(it->second);
            staged_.erase(it);
        }
        // The writer's thread reports a failure to the exporting thread, which raises it.
        if (!containAll([&] { files_.publish(order); },
                        [&] {
                            std::lock_guard lock(mutex_);
                            failAt(number, std::current_exception());
                            publishing_ = false;
                        }))
            return;
        std::lock_guard lock(mutex_);
        nextToPublish_.store(nextToPublish_ + 1, std::memory_order_relaxed);
        if (writersWaitingForRoom_ > 0 && staged_.size() < kMaxStaged) workForWriters_.notify_all();
    }
}

void OrderWriter::run() {
    // Orders are taken a few at a time: the threads then meet at the lock once for several files.
    constexpr size_t kTake = 16;
    std::vector<Order> taken;
    std::vector<std::pair<uint64_t, StagedOrder>> written;
    for (;;) {
        taken.clear();
        written.clear();
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (queue_.empty() && closed_) {
                    if (--running_ == 0) endedMs_ = clock().monotonicMs();
                    threadsDone_.notify_all();
                    return;
                }
                if (!queue_.empty() && staged_.size() < kMaxStaged) break;
                // Waiting for orders, or for the orders written to take their names.
                int& waiting = queue_.empty() ? writersWaiting_ : writersWaitingForRoom_;
                ++waiting;
                workForWriters_.wait(lock);
                --waiting;
            }
            while (!queue_.empty() && taken.size() < kTake && staged_.size() + taken.size() < kMaxStaged) {
                queuedBytes_ -= queue_.front().bytes.size();
                taken.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            if (readerWaiting_) roomForReader_.notify_one();
        }
        std::exception_ptr failure;
        uint64_t failedNumber = 0;
        for (Order& order : taken) {
            if (!containAll([&] { written.emplace_back(order.number, files_.stage(folder_, order.name, order.bytes)); },
                            [&] {
                                failure = std::current_exception();
                                failedNumber = order.number;
                            }))
                break;
        }
        {
            std::lock_guard lock(mutex_);
            if (failure) failAt(failedNumber, failure);
            for (auto& [number, staged] : written) {
                if (number >= cut_)
                    files_.discard(staged);
                else
                    staged_.emplace(number, std::move(staged));
            }
        }
        publishReady();
    }
}

} // namespace ocnp::exportjob

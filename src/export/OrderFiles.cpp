#include "export/OrderFiles.h"

#include "base/Steps.h"
#include "base/TextFile.h"
#include "data/dbdll/ErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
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

#ifdef _WIN32
// Windows cannot flush the files of one folder short of the whole volume (which needs administrator
// rights), so each file is committed to disk before it takes its final name.
int writeWhole(const fs::path& path, std::string_view bytes) {
    FILE* f = _wfopen(path.wstring().c_str(), L"wbc");
    if (!f) return errno ? errno : EIO;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
              _commit(_fileno(f)) == 0;
    int error = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && ok) error = errno ? errno : EIO;
    return error;
}
#else
int writeWhole(int folder, const char* name, std::string_view bytes) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const char* p = bytes.data();
    size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}
#endif

} // namespace

#ifdef _WIN32
void DiskExportFiles::writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) {
    const fs::path final = fs::path(folder) / name;
    const fs::path temp = fs::path(folder) / ("." + name + ".part");
    int error = writeWhole(temp, bytes);
    if (!error) {
        std::error_code ec;
        fs::rename(temp, final, ec);
        error = ec.value();
    }
    if (error) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        cannotWrite(final.string(), error);
    }
}

DiskExportFiles::~DiskExportFiles() = default;
void DiskExportFiles::folderDone(const std::string&) {}
#else
// The folder is opened once and the files are named relative to it: the system does not walk the
// folder's path again for every file.
void DiskExportFiles::writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (folder != openFolder_ || folderFd_ < 0) {
        if (folderFd_ >= 0) ::close(folderFd_);
        openFolder_ = folder;
        folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) cannotWrite(folder + "/" + name, errno);
    }
    const std::string temp = "." + name + ".part";
    int error = writeWhole(folderFd_, temp.c_str(), bytes);
    if (!error && ::renameat(folderFd_, temp.c_str(), folderFd_, name.c_str()) != 0) error = errno;
    if (error) {
        ::unlinkat(folderFd_, temp.c_str(), 0);
        cannotWrite(folder + "/" + name, error);
    }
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

// --- the writer thread ------------------------------------------------------------------------------

OrderWriter::OrderWriter(std::string folder, ExportFiles& files, size_t maxQueuedBytes)
    : folder_(std::move(folder)), files_(files), maxQueuedBytes_(maxQueuedBytes), thread_([this] { run(); }) {
}

OrderWriter::~OrderWriter() {
    stop();
}

void OrderWriter::push(std::string name, std::string bytes) {
    std::unique_lock lock(mutex_);
    // One order always fits, however large; beyond it the reader waits for the writer.
    changed_.wait(
        lock, [&] { return failure_ || queue_.empty() || queuedBytes_ + bytes.size() <= maxQueuedBytes_; });
    if (failure_) {
        lock.unlock();
        finish();
    }
    queuedBytes_ += bytes.size();
    queue_.emplace_back(std::move(name), std::move(bytes));
    changed_.notify_all();
}

void OrderWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
        files_.folderDone(folder_);
    }
}

void OrderWriter::finish() {
    stop();
    if (auto f = failure()) std::rethrow_exception(f);
}

std::exception_ptr OrderWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void OrderWriter::run() {
    for (;;) {
        std::pair<std::string, std::string> order;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty() || failure_) return;
            order = std::move(queue_.front());
            queue_.pop_front();
        }
        // The writer's thread ends here on a failure, which the exporting thread raises.
        if (!containAll([&] { files_.writeOrder(folder_, order.first, order.second); },
                        [&] {
                            std::lock_guard lock(mutex_);
                            failure_ = std::current_exception();
                            queue_.clear();
                            queuedBytes_ = 0;
                            changed_.notify_all();
                        }))
            return;
        std::lock_guard lock(mutex_);
        queuedBytes_ -= order.second.size();
        changed_.notify_all();
    }
}

} // namespace ocnp::exportjob

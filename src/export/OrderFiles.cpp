#include "export/OrderFiles.h"

#include "base/FilePath.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "data/dbdll/ErrorLog.h"

#include <algorithm>
#include <chrono>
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

int writeWhole(int folder, const char* name, std::string_view bytes) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && !error) error = errno;
    return error;
}
#endif

} // namespace

#ifdef _WIN32
StagedOrder DiskExportFiles::stage(const std::string& folder, const std::string& name, std::string_view bytes) {
    StagedOrder order{folder, name, -1, "." + name + ".part"};
    const fs::path temp = filePath(folder) / filePath(order.temp);
    if (int error = writeWhole(temp, bytes)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        cannotWrite(joinPath(folder, name), error);
    }
    return order;
}

void DiskExportFiles::publish(StagedOrder& order) {
    const fs::path final = filePath(order.folder) / filePath(order.name);
    std::error_code ec;
    fs::rename(filePath(order.folder) / filePath(order.temp), final, ec);
    if (ec) {
        discard(order);
        cannotWrite(pathText(final), ec.value());
    }
    order.temp.clear();
}

void DiskExportFiles::discard(StagedOrder& order) noexcept {
    if (order.temp.empty()) return;
    std::error_code ignored;
    fs::remove(filePath(order.folder) / filePath(order.temp), ignored);
    order.temp.clear();
}

DiskExportFiles::~DiskExportFiles() = default;
void DiskExportFiles::folderDone(const std::string&) {}
#else
// The folder is opened once and the files are named relative to it: the system does not walk the
// folder's path again for every file.
int DiskExportFiles::folderFor(const std::string& folder, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (folder != openFolder_ || folderFd_ < 0) {
        if (folderFd_ >= 0) ::close(folderFd_);
        openFolder_ = folder;
        anonymousFiles_ = anonymousAllowed_;
        folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) cannotWrite(folder + "/" + name, errno);
    }
    return folderFd_;
}

// The file is made without a name where the system can (O_TMPFILE) and linked in under its name once
// complete: a reader of the folder never sees part of it, and there is no temporary name to make and
// rename. Elsewhere it is written under a temporary name and renamed.
StagedOrder DiskExportFiles::stage(const std::string& folder, const std::string& name, std::string_view bytes) {
    const int dir = folderFor(folder, name);
    StagedOrder order{folder, name, -1, {}};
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
    order.temp = "." + name + ".part";
    if (int error = writeWhole(dir, order.temp.c_str(), bytes)) {
        discard(order);
        cannotWrite(folder + "/" + name, error);
    }
    return order;
}

// Links a file made without a name into the folder. By its descriptor where the system lets a program
// do so with the files it made itself (Linux 6.10 on), else through /proc, which costs a walk of
// /proc/self/fd for every file.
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

namespace {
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

// The file already under the name holds exactly the bytes of the one written without a name: an order
// exported again unchanged, as most are from one day to the next.
bool sameBytes(int dir, const char* name, int written) {
    constexpr off_t kLargest = 1 << 20; // larger orders are simply replaced
    struct stat ours {}, theirs {};
    if (::fstat(written, &ours) != 0 || ours.st_size > kLargest) return false;
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    std::string a, b;
    const size_t size = static_cast<size_t>(ours.st_size);
    const bool same = ::fstat(fd, &theirs) == 0 && S_ISREG(theirs.st_mode) && theirs.st_size == ours.st_size &&
                      theirs.st_nlink == 1 && readAll(fd, a, size) && readAll(written, b, size) && a == b;
    ::close(fd);
    return same;
}
} // namespace

void DiskExportFiles::publish(StagedOrder& order) {
    const int dir = folderFor(order.folder, order.name);
    int error = 0;
    if (order.fd >= 0) {
        const int linked = linkAnonymous(order.fd, dir, order.name.c_str());
        if (linked == EEXIST && sameBytes(dir, order.name.c_str(), order.fd) &&
            ::utimensat(dir, order.name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0) {
            // The file there is this order already: it is kept, with the time of this export, instead
            // of being replaced by a copy. Replacing costs the file system far more than writing (the
            // old file's blocks are freed, and on a disk mounted with discard, the disk told of each).
            ::close(order.fd);
            order.fd = -1;
            return;
        }
        if (linked == 0) {
            error = ::close(order.fd) != 0 ? errno : 0;
            order.fd = -1;
            if (error) ::unlinkat(dir, order.name.c_str(), 0);
        } else if (linked == EEXIST || linked == ENOENT) {
            // A file of that name from an earlier run (replaced in one step, as a rename does), or no
            // /proc to name the file by: through a temporary name.
            order.temp = "." + order.name + ".part";
            ::unlinkat(dir, order.temp.c_str(), 0); // left by a run that was cut off
            if ((error = linkAnonymous(order.fd, dir, order.temp.c_str())) != 0) order.temp.clear();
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
                    --running_;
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

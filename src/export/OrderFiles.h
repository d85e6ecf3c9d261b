#pragma once
// The file side of the export: where complete order files go, and the writer thread that writes them
// while the next orders are read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ocnp::exportjob {

// An order file written but not yet visible under its name: what the file side needs to give it its
// name or to let it go.
struct StagedOrder {
    std::string folder;
    std::string name;
    int fd = -1;       // a file made without a name, open
    std::string temp;  // or the temporary name it was written under
    bool unchanged = false; // or nothing written: the file in place already holds these bytes
};

// The temporary names of the export: ".ocnp-<host>-<process>-<random>.tmp", 40 bytes at most whatever
// the order's name, made anew for every file and created only where nothing of that name exists.
std::string temporaryName();
// A name this program (or an earlier version of it, ".OC_<...>.txt.part") leaves behind when it is cut
// off between writing a file and naming it, and that may be removed: left long enough ago
// (kLeftoverAge) that no export still running can own it, or by a process of this machine that has
// ended. Anything else, a live export's files on another workstation included, is never ours to remove.
bool isStaleLeftover(const std::string& fileName, double ageSeconds);
constexpr double kLeftoverAge = 10 * 60;

class ExportFiles {
public:
    virtual ~ExportFiles() = default;
    // Writes one complete order file in one write where no reader of the folder sees it yet. A file
    // that cannot be written leaves nothing behind; raises RaisedError.
    virtual StagedOrder stage(const std::string& folder, const std::string& name, std::string_view bytes) = 0;
    // Gives a staged order its name in its folder, replacing a file of that name in one step. On failure
    // nothing of it is left; raises RaisedError.
    virtual void publish(StagedOrder& order) = 0;
    // Lets go of a staged order that will not be published: nothing of it is left.
    virtual void discard(StagedOrder& order) noexcept = 0;
    // One order, start to end.
    void writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) {
        StagedOrder order = stage(folder, name, bytes);
        publish(order);
    }
    // No more orders go to the folder (for now): what was kept open for it can be let go.
    virtual void folderDone(const std::string& folder) {}
    // Removes what an earlier run left in the folder under the export's temporary names (only those, see
    // isStaleLeftover); never fails.
    virtual void clearLeftovers(const std::string& folder) noexcept {}
    // Makes what was written into the folders durable (contents and names), so that a crash or a power
    // cut afterwards loses none of it. Raises RaisedError when the system reports that it could not.
    virtual void flushFolders(const std::vector<std::string>& folders) = 0;
};

// The real file system.
class DiskExportFiles : public ExportFiles {
public:
    // `anonymousFiles` false keeps to a temporary name renamed when complete, as on file systems that
    // cannot make a file without a name.
    explicit DiskExportFiles(bool anonymousFiles = true) : anonymousAllowed_(anonymousFiles) {}
    ~DiskExportFiles() override;
    DiskExportFiles(const DiskExportFiles&) = delete;
    DiskExportFiles& operator=(const DiskExportFiles&) = delete;
    StagedOrder stage(const std::string& folder, const std::string& name, std::string_view bytes) override;
    void publish(StagedOrder& order) override;
    void discard(StagedOrder& order) noexcept override;
    void folderDone(const std::string& folder) override;
    void clearLeftovers(const std::string& folder) noexcept override;
    // Files created under an order's name, and unchanged orders whose file was kept, since construction.
    uint64_t filesWritten() const { return written_.load(); }
    uint64_t filesKept() const { return kept_.load(); }
    // The temporary names to use (tests); empty restores temporaryName().
    void setTemporaryNames(std::function<std::string()> next) { nextTemp_ = std::move(next); }
    // One flush of each file system that holds a folder: one call instead of one per file. A folder
    // where no file was written since the last flush (every order unchanged, the daily case) is not
    // flushed: the times given to kept files are not worth a flush of the whole file system.
    void flushFolders(const std::vector<std::string>& folders) override;

private:
    std::string newTemporaryName() const { return nextTemp_ ? nextTemp_() : temporaryName(); }
#ifdef _WIN32
    void noteWritten(const std::string& folder);
#else
    int folderFor(const std::string& folder, const std::string& name);
    bool mayBeInPlace(const std::string& name) const;
    int linkAnonymous(int fd, int dir, const char* name);
    int linkUnderTemporaryName(StagedOrder& order, int dir);
    int createTemporary(StagedOrder& order, int dir);
#endif
    std::function<std::string()> nextTemp_;
    std::set<std::string> writtenFolders_; // where a file was written since the last flush (under mutex_)
    std::atomic<uint64_t> written_{0}, kept_{0};
    std::mutex mutex_;
    std::string openFolder_; // the folder last written to, kept open
    int folderFd_ = -1;
    std::optional<std::vector<uint64_t>> inPlace_; // the open folder's names when opened, hashed (none: unknown)
    const bool anonymousAllowed_;
    std::atomic<bool> anonymousFiles_{false}; // files made without a name work in the open folder
    std::atomic<bool> linkByDescriptor_{true}; // such a file can be linked by its descriptor alone
};

ExportFiles& exportFiles();
// Installs the file side (not owned); nullptr restores the disk.
void setExportFiles(ExportFiles* files);

// Writes complete orders into one folder on threads of their own while the reader goes on. Orders are
// written side by side but take their names in the order they were given, so that a reader of the folder
// sees them appear as they would one after another. The queue holds at most `maxQueuedBytes` (beyond one
// order), so memory stays small whatever the export's size. After a write fails, no later order takes its
// name and the failure is raised to the reader at its next push or at finish; every order given before the
// failed one is written.
class OrderWriter {
public:
    OrderWriter(std::string folder, ExportFiles& files, size_t maxQueuedBytes = 4u << 20,
                unsigned writers = defaultWriters());
    ~OrderWriter(); // finishes (writes what was given), raising nothing
    OrderWriter(const OrderWriter&) = delete;
    OrderWriter& operator=(const OrderWriter&) = delete;

    // Queues a complete order. While the queue is full it waits for the writers, calling `whileWaiting`
    // (when given) every wait slice; what that raises leaves the order out and reaches the caller.
    void push(std::string name, std::string bytes, const std::function<void()>& whileWaiting = {});
    // No more orders: the threads end once they have written what is queued.
    void close();
    // After close(): true once the threads have ended, false when `ms` passed first.
    bool waitFinished(int ms);
    // Stops short: the orders not yet named are never written (nothing of them is left), those named
    // stay. The threads end after the orders in their hands.
    void abandon();
    // Writes what is queued and stops the threads; raises the write failure, if any.
    void finish();
    // Stops the threads after what is queued, keeping a write failure for failure().
    void stop();
    std::exception_ptr failure() const;
    // The orders named so far, read at any time from any thread.
    uint64_t written() const { return nextToPublish_.load(std::memory_order_relaxed); }
    // When the last thread ended (the clock's milliseconds), or -1 while one runs.
    int64_t endedMs() const {
        std::lock_guard lock(mutex_);
        return endedMs_;
    }
    // How often a wait for the writers stops to hear of the caller: a display's refresh.
    static constexpr int kWaitSliceMs = 50;

    // Two where the machine runs two threads at once: creating files costs the system more than the
    // program, and one folder takes new files from two threads nearly twice as fast.
    static unsigned defaultWriters();

private:
    struct Order {
        uint64_t number;
        std::string name;
        std::string bytes;
    };
    void run();
    void publishReady();
    void failAt(uint64_t number, std::exception_ptr error);
    void cut(uint64_t number);

    std::string folder_;
    ExportFiles& files_;
    size_t maxQueuedBytes_;
    // Orders written and waiting for their turn are files held open: a few per thread at most.
    static constexpr size_t kMaxStaged = 64;
    mutable std::mutex mutex_;
    std::condition_variable roomForReader_;
    std::condition_variable workForWriters_;
    std::condition_variable threadsDone_;
    unsigned running_ = 0;             // threads not yet ended
    int64_t endedMs_ = -1;
    bool readerWaiting_ = false;
    int writersWaiting_ = 0;        // for orders
    int writersWaitingForRoom_ = 0; // for the orders written to take their names
    std::deque<Order> queue_;
    size_t queuedBytes_ = 0;
    uint64_t pushed_ = 0;
    std::map<uint64_t, StagedOrder> staged_; // written, waiting for the orders before them
    // Changed under the lock by the thread naming orders; read without it by written().
    std::atomic<uint64_t> nextToPublish_{0};
    uint64_t cut_ = UINT64_MAX; // no order from this one on takes its name
    bool closed_ = false;
    std::exception_ptr failure_;
    bool publishing_ = false; // a thread is giving names, one at a time and in order
    std::vector<std::thread> threads_;
};

} // namespace ocnp::exportjob

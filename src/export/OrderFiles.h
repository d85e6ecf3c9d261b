#pragma once
// The file side of the export: where complete order files go, and the writer thread that writes them
// while the next orders are read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ocnp::exportjob {

class ExportFiles {
public:
    virtual ~ExportFiles() = default;
    // One complete order file: its bytes in one write under a temporary name, then renamed over `name`
    // in `folder`. A file that cannot be written leaves no temporary file behind; raises RaisedError.
    virtual void writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) = 0;
    // No more orders go to the folder (for now): what was kept open for it can be let go.
    virtual void folderDone(const std::string& folder) {}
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
    void writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) override;
    void folderDone(const std::string& folder) override;
    // One flush of each file system that holds a folder: one call instead of one per file.
    void flushFolders(const std::vector<std::string>& folders) override;

private:
#ifndef _WIN32
    int folderFor(const std::string& folder, const std::string& name);
    bool writeAnonymous(int folder, const std::string& path, const std::string& name, std::string_view bytes);
#endif
    std::mutex mutex_;
    std::string openFolder_; // the folder last written to, kept open
    int folderFd_ = -1;
    const bool anonymousAllowed_;
    std::atomic<bool> anonymousFiles_{false}; // files made without a name work in the open folder
};

ExportFiles& exportFiles();
// Installs the file side (not owned); nullptr restores the disk.
void setExportFiles(ExportFiles* files);

// Writes complete orders into one folder on a thread of its own, in the order they were given. The queue
// holds at most `maxQueuedBytes` (beyond one order), so memory stays small whatever the export's size.
// After a write fails, nothing more is written and the failure is raised to the reader at its next push
// or at finish; orders given before a stop are all written, as they would be without the thread.
class OrderWriter {
public:
    OrderWriter(std::string folder, ExportFiles& files, size_t maxQueuedBytes = 4u << 20);
    ~OrderWriter(); // finishes (writes what was given), raising nothing
    OrderWriter(const OrderWriter&) = delete;
    OrderWriter& operator=(const OrderWriter&) = delete;

    void push(std::string name, std::string bytes);
    // Writes what is queued and stops the thread; raises the write failure, if any.
    void finish();
    // Stops the thread after what is queued, keeping a write failure for failure().
    void stop();
    std::exception_ptr failure() const;

private:
    void run();

    std::string folder_;
    ExportFiles& files_;
    size_t maxQueuedBytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, std::string>> queue_;
    size_t queuedBytes_ = 0;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace ocnp::exportjob

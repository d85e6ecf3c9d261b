#pragma once
// What the operator sees while the export runs: the progress display, up from the first statement to
// the last file on disk; until the last order is read, its Cancelar stops the export.
#include <cstdint>
#include <functional>
#include <string>

namespace ocnp::exportjob {

// The error an export stopped with Cancelar ends with (the suite's "user interrupt").
constexpr long kErrCancelled = 18;
constexpr const char* kCancelledText = "Exportación cancelada por el operador.";

class ExportProgress {
public:
    ExportProgress() = default;
    ~ExportProgress(); // closes the display when it was opened
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    // Before the first order is read: the display opens at once (the orders' statement may keep the
    // operator waiting, another program's lock among others), with Cancelar, which abandons the
    // statement: nothing has been written yet.
    void reading();
    // Raises RaisedError kErrCancelled when the operator has pressed Cancelar (a statement that failed
    // because it was abandoned is the cancel, not an error of its own).
    void heedCancel();
    // At each new order: shows the branch's folder, the order and the orders written so far (with the
    // lines read out of the lines to read when the result set knows its size), at most every refresh
    // interval of the display. Raises RaisedError kErrCancelled once the operator has pressed Cancelar, or
    // a stop was requested from outside (base/StopRequest.h).
    void order(const std::string& folder, const std::string& id, long written, long linesRead,
               long linesTotal);
    // While the orders read are still being written: the count of orders written, the rest as last
    // shown; at most every refresh interval unless `now`. Raises as order() does.
    void writing(long written, bool now = false);
    // Puts the files written on disk (`putOnDisk`): the display stays up, without Cancelar (files
    // already complete are not given up), and alive: the flush runs on a thread of its own while this one
    // keeps the display painting and turning, however long the disk takes. Raises what `putOnDisk` raised.
    void flush(const std::function<void()>& putOnDisk);
    void close();
    bool opened() const { return opened_; }

private:
    void show(long written);
    // Opens the display, or shows or hides its Cancelar on the one open.
    void open(bool cancellable);
    // Paints what the display shows now, before a wait that lets no events run.
    void showNow(const std::string& line);
    void heedStopRequest() const;

    bool opened_ = false;
    bool cancellable_ = false;
    int64_t lastMs_ = 0;
    std::string folder_, id_;
    long linesRead_ = 0, linesTotal_ = 0;
};

} // namespace ocnp::exportjob

/*
 * Drives the progress display through an export: opens it with or without Cancelar, paints its
 * lines, and turns Cancelar or an outside stop request into RaisedError kErrCancelled. order()
 * stores the folder, order id and line counts that writing() paints again, and both skip painting
 * until the display's refresh interval has passed since the last paint. flush() drops Cancelar and
 * keeps the display painting while the disk work runs on another thread.
 */
#include "export/ExportProgress.h"

#include "base/Clock.h"
#include "base/Operator.h"
#include "base/ProgressDisplay.h"
#include "base/Steps.h"
#include "base/StopRequest.h"

#include <chrono>
#include <future>
#include <system_error>

namespace ocnp::exportjob {

namespace {
const char* const kTitle = "Exportando Órdenes de Compra";
}

ExportProgress::~ExportProgress() {
    close();
}

void ExportProgress::open(bool cancellable) {
    // The display is started again only when it is closed or its Cancelar must be shown or hidden.
    if (opened_ && cancellable_ == cancellable) return;
    progressDisplay().CartelInicio(kTitle, cancellable);
    opened_ = true;
    cancellable_ = cancellable;
}

void ExportProgress::showNow(const std::string& line) {
    bool ignored = false;
    progressDisplay().CartelMostrar(ignored, Variant(line), Variant(""), Variant(""));
    if (ProgressWindow* w = progressDisplay().window()) w->repaint();
    currentOperator().processEvents();
}

void ExportProgress::reading() {
    open(true);
    showNow("Leyendo las órdenes de compra");
}

void ExportProgress::heedCancel() {
    heedStopRequest();
    if (!opened_) return;
    bool cancelled = false;
    progressDisplay().CartelMostrar(cancelled);
    if (cancelled) throw RaisedError(kErrCancelled, kCancelledText, "CargarOrdenDeCompra");
}

void ExportProgress::flush(const std::function<void()>& putOnDisk) {
    open(false);
    showNow("Guardando los archivos en el disco");
    std::future<void> done;
    try {
        done = std::async(std::launch::async, putOnDisk);
    } catch (const std::system_error&) {
        putOnDisk(); // no thread to be had: the display waits with the flush
        return;
    }
    // The future waits for the flush however this loop ends.
    constexpr auto kSlice = std::chrono::milliseconds(Dll_Display::kRefreshMs / 2);
    // Polling at half the refresh interval keeps the display painted at least once per interval
    // while the flush runs.
    while (done.wait_for(kSlice) != std::future_status::ready) {
        bool ignored = false; // no Cancelar now
        progressDisplay().CartelMostrar(ignored);
    }
    // get() raises whatever putOnDisk raised on its thread.
    done.get();
}

// A stop asked from outside (a signal, Ctrl+C on the console) is Cancelar, heard at once, display or not.
void ExportProgress::heedStopRequest() const {
    if (stopRequested())
        throw RaisedError(kErrCancelled, "Exportación detenida: el proceso recibió " + stopRequestText() + ".",
                          "CargarOrdenDeCompra");
}

void ExportProgress::order(const std::string& folder, const std::string& id, long written, long linesRead,
                           long linesTotal) {
    heedStopRequest();
    const int64_t now = clock().monotonicMs();
    // For example, with a paint at 1000 ms and now 1300 ms, an interval above 300 ms skips this
    // order, and its folder and id are not stored either.
    if (opened_ && cancellable_ && now - lastMs_ < Dll_Display::kRefreshMs) return;
    open(true);
    lastMs_ = now;
    folder_ = folder;
    id_ = id;
    linesRead_ = linesRead;
    linesTotal_ = linesTotal;
    show(written);
}

void ExportProgress::writing(long written, bool now) {
    heedStopRequest();
    // Only repaints a display already open; writing() never opens one itself.
    if (!opened_) return;
    const int64_t ms = clock().monotonicMs();
    if (!now && ms - lastMs_ < Dll_Display::kRefreshMs) return;
    lastMs_ = ms;
    show(written);
}

void ExportProgress::show(long written) {
    std::string count = "Órdenes escritas: " + std::to_string(written);
    // The line counts appear only when the result set knows its size.
    if (linesTotal_ > 0)
        count += "  (línea " + std::to_string(linesRead_) + " de " + std::to_string(linesTotal_) + ")";
    bool cancelled = false;
    progressDisplay().CartelMostrar(cancelled, Variant(folder_), Variant("Orden de compra " + id_),
                                    Variant(count));
    if (cancelled) throw RaisedError(kErrCancelled, kCancelledText, "CargarOrdenDeCompra");
}

void ExportProgress::close() {
    if (!opened_) return;
    opened_ = false;
    progressDisplay().CartelCerrar();
}

} // namespace ocnp::exportjob

#include "export/ExportProgress.h"

#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "base/Steps.h"

namespace ocnp::exportjob {

ExportProgress::~ExportProgress() {
    close();
}

void ExportProgress::order(const std::string& folder, const std::string& id, long written, long linesRead,
                           long linesTotal) {
    const int64_t now = clock().monotonicMs();
    if (opened_ && now - lastMs_ < Dll_Display::kRefreshMs) return;
    if (!opened_) {
        progressDisplay().CartelInicio("Exportando Órdenes de Compra", true);
        opened_ = true;
    }
    lastMs_ = now;
    std::string count = "Órdenes escritas: " + std::to_string(written);
    if (linesTotal > 0)
        count += "  (línea " + std::to_string(linesRead) + " de " + std::to_string(linesTotal) + ")";
    bool cancelled = false;
    progressDisplay().CartelMostrar(cancelled, Variant(folder), Variant("Orden de compra " + id),
                                    Variant(count));
    if (cancelled) throw RaisedError(kErrCancelled, kCancelledText, "CargarOrdenDeCompra");
}

void ExportProgress::close() {
    if (!opened_) return;
    opened_ = false;
    progressDisplay().CartelCerrar();
}

} // namespace ocnp::exportjob

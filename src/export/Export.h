#pragma once
// The purchase-order export: the orders of the last 10 days of one supplier account, from the two
// branch databases, one text file per order, one folder per branch.
#include "base/DateTime.h"
#include "base/Variant.h"
#include "export/ExportProgress.h"

#include <functional>
#include <optional>
#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::exportjob {

// Site settings, read from the settings file (section [Exportacion] of ZO000zi.INI in the application
// folder), with these defaults.
struct ExportSettings {
    std::string carpeta1 = "C:\\OC_DIDUV";
    std::string carpeta2 = "C:\\OC_RERARARA";
    std::string servidor1 = "[DIDUV]";    // linked server of the first branch
    std::string servidor2 = "[RERARARA]"; // linked server of the second branch
    static ExportSettings fromSettingsFile();
};

constexpr const char* kCuenta = "211010186";

// A linked-server name from the settings as it goes into the statement: a bracketed name ("]" inside
// written twice) as it is, a plain identifier in brackets, empty (the company's own server) as empty;
// nullopt for anything else.
std::optional<std::string> linkedServerName(const std::string& value);
// The statement of one branch, exactly as the suite writes it (an empty linked server names the
// branch database on the company's own server).
std::string exportStatement(const std::string& linkedServer, const std::string& database, const DateTime& desde);
// "OC_" + voucher + "_" + dd_mm_yyyy + ".txt"; characters that cannot be part of a file name become "_".
std::string exportFileName(const std::string& idComprobante, const DateTime& fecha);
// Appends one line to an order's bytes: article, ",", unit, ",", quantity ("." as decimal separator
// whatever the region; NULL for null), then CR LF, in Windows-1252.
void appendExportLine(std::string& bytes, const Variant& idArticulo, const Variant& idUnidad,
                      const Variant& cantidad);

struct BranchResult {
    std::string folder; // as written to (this machine's path)
    int files = 0;
    long lines = 0;
    double seconds = 0; // from the start of the branch until its last file is written
};
// The branch's line in batch mode: folder, files, lines, seconds.
std::string branchSummary(const BranchResult& branch);

// Makes sure the folder exists (created when missing). Throws RaisedError with a clear message when it
// cannot be created.
void ensureFolder(const std::string& folder);
// Runs one branch's statement into its folder: the rows are read here while a writer thread writes the
// completed orders, each under a temporary name renamed over the final name when complete. On an error
// or Cancelar the completed files stay, the unfinished order is never written, and the error is raised
// once the writer has finished: the folder is complete before the caller reports anything.
BranchResult exportBranch(data::DB_Dll& db, const std::string& statement, const std::string& folder,
                          ExportProgress* progress = nullptr);

// The whole export, with the progress display. On success flushes the folders to disk (once, at the
// end), then shows "PROCESO FINALIZADO  " and calls `unload` (the main window's exit, which ends the
// process); `branchDone` hears of each branch as it ends. Errors are raised to the caller (the main
// window's load ignores them and the window stays open); Cancelar tells the operator and raises
// kErrCancelled the same way.
void CargarOrdenDeCompra(data::DB_Dll& db, const std::function<void()>& unload,
                         const std::function<void(const BranchResult&)>& branchDone = {});

} // namespace ocnp::exportjob

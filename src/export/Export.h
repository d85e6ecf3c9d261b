#pragma once
// The purchase-order export: the orders of the last 10 days of one supplier account, from the two
// branch databases, one text file per order, one folder per branch.
#include "base/DateTime.h"
#include "base/Variant.h"

#include <functional>
#include <optional>
#include <string>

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
// One line: article, ",", unit, ",", quantity ("." as decimal separator whatever the region; NULL for null).
std::string exportLine(const Variant& idArticulo, const Variant& idUnidad, const Variant& cantidad);

struct BranchResult {
    std::string folder; // as written to (this machine's path)
    int files = 0;
    long lines = 0;
};

// Makes sure the folder exists (created when missing). Throws RaisedError with a clear message when it
// cannot be created.
void ensureFolder(const std::string& folder);
// Runs one branch's statement into its folder. Every file is written under a temporary name and renamed
// over the final name when complete; on an error the completed files stay, the half-written one is
// removed, and the error is raised to the caller.
BranchResult exportBranch(const std::string& statement, const std::string& folder);

// The whole export. On success shows "PROCESO FINALIZADO  " and calls `unload` (the main window's exit,
// which ends the process). Errors are raised to the caller (the main window's load ignores them and the
// window stays open).
void CargarOrdenDeCompra(const std::function<void()>& unload);

} // namespace ocnp::exportjob

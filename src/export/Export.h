#pragma once
// The purchase-order export: the orders of the last 10 days of one supplier account, from the branch
// databases (two at a site, see branchTable()), one text file per order, one folder per branch.
#include "base/DateTime.h"
#include "base/Variant.h"
#include "export/ExportProgress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ocnp::data {
class DB_Dll;
class Recordset;
using RecordsetPtr = std::shared_ptr<Recordset>;
} // namespace ocnp::data

namespace ocnp::exportjob {

class OrderWriter;

// A key of section [Exportacion] of ZO000zi.INI (in the application folder) and its value when the file
// does not give it.
struct SettingKey {
    const char* name;
    const char* defaultValue;
};

// One row of the branch table: the keys that name the branch's export folder and linked server, and the
// branch database read through that server.
struct BranchKeys {
    SettingKey folder;
    SettingKey linkedServer;
    const char* database;
};

// The branches the export reads, in the order it reads them: one row each.
std::span<const BranchKeys> branchTable();

// One branch as the site's settings give it.
struct Branch {
    std::string folder;       // as written in the settings (a Windows path; mapped on this machine when used)
    std::string linkedServer; // as written in the settings
    std::string database;
    std::string linkedServerKey; // the key that named the linked server, for the messages about it
};

// Site settings: one branch per row of `table`, each value from the settings file or the row's default.
struct ExportSettings {
    std::vector<Branch> branches;
    static ExportSettings defaults(std::span<const BranchKeys> table = branchTable());
    static ExportSettings fromSettingsFile(std::span<const BranchKeys> table = branchTable());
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
// The file names given in one folder, A-Z folded to lower case (some file systems ignore case): one
// look-up an order and no allocation of its own for each name, as an export gives tens of thousands. Each
// name costs its bytes, a NUL and 16 to 32 bytes of table.
class TakenNames {
public:
    // Records the name; false when it, or a name that differs from it only in case, was already there.
    bool insert(std::string_view name);

private:
    struct Slot {
        uint32_t tag = 0;    // the upper half of the name's hash, never 0 in a slot used; 0: empty
        uint32_t offset = 0; // where the name starts in names_, ended by a NUL (no file name holds one)
    };
    Slot& slotOf(std::string_view name, uint64_t& hash);
    std::string_view nameAt(uint32_t offset) const;
    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) | 1u; }
    void grow();
    std::string names_;   // the folded names, each ended by a NUL
    std::string scratch_; // the name being looked up, folded
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// The name of the order that finds `name` already taken in its folder by an earlier order of the same
// export (ids that differ only in characters a file name cannot carry, or in case, which some file
// systems ignore): "_2" before ".txt" for the second, "_3" for the third, and so on, the first free one
// in `taken`, where the name given is then recorded. No voucher's own name ends that way (they end in a
// 4-digit year).
std::string distinctFileName(const std::string& name, TakenNames& taken);
// Appends one line to an order's bytes: article, ",", unit, ",", quantity ("." as decimal separator
// whatever the region; NULL for null), then CR LF, in Windows-1252.
void appendExportLine(std::string& bytes, const Variant& idArticulo, const Variant& idUnidad,
                      const Variant& cantidad);

struct BranchResult {
    std::string folder; // as written to (this machine's path)
    int files = 0;
    long lines = 0;
    // From the start of the branch until its last file is written; a branch starts once the one before
    // it is done (its rows may have been read while that branch's files were written).
    double seconds = 0;
};
// The branch's line in batch mode: folder, files, lines, seconds.
std::string branchSummary(const BranchResult& branch);

// Makes sure the folder exists (created when missing). Throws RaisedError with a clear message when it
// cannot be created.
void ensureFolder(const std::string& folder);
// One branch's export into its folder: the rows of its opened statement are read here while writer
// threads write the completed orders, each complete before it takes its name. read() returns once every
// row is read, the files perhaps still being written; finish() waits for the last one. On an error while
// reading, the orders read are written, the unfinished order is never written, and read() raises the
// error once the writer has finished: the folder is complete before the caller reports anything. On
// Cancelar the files written stay and the orders not yet written are let go.
class BranchExport {
public:
    // `startedMs` (the clock's milliseconds) when the branch's time counts from an earlier moment.
    explicit BranchExport(std::string folder, std::optional<int64_t> startedMs = std::nullopt);
    ~BranchExport(); // writes what was read, raising nothing
    BranchExport(const BranchExport&) = delete;
    BranchExport& operator=(const BranchExport&) = delete;
    // Reads and closes the result set of `statement` (no file when it has no rows). The rows are read as
    // they come; a read that fails part-way gets the treatment of a failed open (reconnection, the
    // operator's answer) and the statement runs again, the orders already read passed over.
    void read(data::DB_Dll& db, const std::string& statement, data::RecordsetPtr& rs,
              ExportProgress* progress);
    // Waits for the files, keeping the display (when given) up to date and hearing its Cancelar; raises
    // a write failure, or kErrCancelled with the orders not yet written let go.
    BranchResult finish(ExportProgress* progress);
    // After finish(): when the branch ended (its last file written, or its rows read when later).
    int64_t endedMs() const { return ended_; }

private:
    void stopWriter();
    int64_t started_;
    int64_t readEnded_ = -1;
    int64_t ended_ = 0;
    TakenNames names_; // the file names given
    BranchResult result_;
    std::unique_ptr<OrderWriter> writer_;
};

// One branch start to end: opens the statement (the data-access layer's error treatment applies), reads
// it into the folder and waits for the files.
BranchResult exportBranch(data::DB_Dll& db, const std::string& statement, const std::string& folder,
                          ExportProgress* progress = nullptr);

// The whole export of the branches of `table`, one after another (each branch's rows read while the
// previous branch's files are written), with the progress display. On success flushes the folders to
// disk (once, at the end), then shows "PROCESO FINALIZADO  " and calls `unload` (the main window's exit,
// which ends the process); `branchDone` hears of each branch as it ends. Errors are raised to the caller
// (the main window's load ignores them and the window stays open); Cancelar tells the operator and
// raises kErrCancelled the same way.
void CargarOrdenDeCompra(data::DB_Dll& db, const std::function<void()>& unload,
                         const std::function<void(const BranchResult&)>& branchDone = {},
                         std::span<const BranchKeys> table = branchTable());

} // namespace ocnp::exportjob

#include "export/Export.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/Clock.h"
#include "base/FilePath.h"
#include "base/Operator.h"
#include "base/ProgramFiles.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "config/ServerDate.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "export/OrderFiles.h"
#include "outside/Utility.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ocnp::exportjob {

namespace fs = std::filesystem;
using config::FechaServidor;

namespace {
// The site's branches. A branch more is a row more: its two keys with their defaults, and its database.
constexpr BranchKeys kBranchTable[] = {
    {{"CarpetaSucursal1", "C:\\OC_DIDUV"}, {"ServidorSucursal1", "[DIDUV]"}, "VADIREV"},
    {{"CarpetaSucursal2", "C:\\OC_RERARARA"}, {"ServidorSucursal2", "[RERARARA]"}, "DOROVAV"},
};

const char* const kSettingsSection = "Exportacion";

ExportSettings settingsFor(std::span<const BranchKeys> table,
                           const std::function<std::string(const SettingKey&)>& value) {
    ExportSettings s;
    for (const BranchKeys& row : table)
        s.branches.push_back({value(row.folder), value(row.linkedServer), row.database, row.linkedServer.name});
    return s;
}
} // namespace

std::span<const BranchKeys> branchTable() { return kBranchTable; }

ExportSettings ExportSettings::defaults(std::span<const BranchKeys> table) {
    return settingsFor(table, [](const SettingKey& key) { return std::string(key.defaultValue); });
}

ExportSettings ExportSettings::fromSettingsFile(std::span<const BranchKeys> table) {
    return settingsFor(table, [](const SettingKey& key) {
        return outside::readSetting(fileName(ProgramFile::Settings), kSettingsSection, key.name,
                                    key.defaultValue);
    });
}

namespace {
bool plainIdentifierChar(unsigned char c, bool first) {
    if (std::isalpha(c) || c == '_') return true;
    return !first && (std::isdigit(c) || c == '@' || c == '$' || c == '#');
}
} // namespace

std::optional<std::string> linkedServerName(const std::string& value) {
    const std::string v = outside::trim(value);
    if (v.empty()) return v;
    constexpr size_t kMaxName = 128;
    if (v.front() == '[') {
        if (v.size() < 3 || v.back() != ']') return std::nullopt;
        const std::string inner = v.substr(1, v.size() - 2);
        size_t length = 0;
        for (size_t i = 0; i < inner.size(); ++i, ++length) {
            const unsigned char c = static_cast<unsigned char>(inner[i]);
            if (c < 32 || c == 127) return std::nullopt;
            if (c == ']') {
                // A bracket inside the name is written twice.
                if (i + 1 >= inner.size() || inner[i + 1] != ']') return std::nullopt;
                ++i;
            }
        }
        if (length > kMaxName || outside::trim(inner).empty()) return std::nullopt;
        return v;
    }
    if (v.size() > kMaxName) return std::nullopt;
    for (size_t i = 0; i < v.size(); ++i)
        if (!plainIdentifierChar(static_cast<unsigned char>(v[i]), i == 0)) return std::nullopt;
    return "[" + v + "]";
}

std::string exportStatement(const std::string& linkedServer, const std::string& database, const DateTime& desde) {
    // Without a linked server the branch database is on the company's own server.
    const std::string prefix = linkedServer.empty() ? std::string() : linkedServer + ".";
    std::string s = "select a.fecha, a.tc, a.idcomprobante,  B.IDARTICULO, B.IDUNIDAD, B.CANTIDAD from";
    s += " ";
    s += prefix + "[" + database + "].[dbo].[C_MV_CPTE] A INNER JOIN  ";
    s += prefix + "[" + database + "].[dbo].[C_MV_CPTEINSUMOS] B";
    s += " ON A.TC = B.TC AND A.IDCOMPROBANTE = B.IDCOMPROBANTE";
    s += " WHERE A.TC = 'OC' AND  A.CUENTA = '";
    s += kCuenta;
    s += "' AND A.FECHA >= '";
    s += desde.format("dd/mm/yyyy");
    s += "'";
    s += " ORDER BY IDCOMPROBANTE";
    return s;
}

std::string exportFileName(const std::string& idComprobante, const DateTime& fecha) {
    // The voucher id comes from the database: it must never name another folder or a device.
    std::string id;
    for (unsigned char c : idComprobante) {
        bool bad = c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                   c == '>' || c == '|';
        id += bad ? '_' : static_cast<char>(c);
    }
    if (id == "." || id == "..") id = "_";
    return "OC_" + id + "_" + fecha.format("dd_mm_yyyy") + ".txt";
}

std::string_view TakenNames::nameAt(uint32_t offset) const {
    return std::string_view(names_.c_str() + offset);
}

// The slot of the name, folded into scratch_ (its hash in `hash`), or the empty slot where it would go.
// Open addressing over one string of names: a slot per name, at most half the slots used.
TakenNames::Slot& TakenNames::slotOf(std::string_view name, uint64_t& hash) {
    // A-Z only, whatever the machine's locale: the names are UTF-8, never single bytes of a code page.
    scratch_.assign(name);
    for (char& c : scratch_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    hash = std::hash<std::string_view>()(scratch_);
    const uint32_t tag = tagOf(hash);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.tag == 0 || (s.tag == tag && nameAt(s.offset) == scratch_)) return s;
    }
}

// Twice the slots; each name's place comes again from its hash (the slots keep only half of it).
void TakenNames::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.tag == 0) continue;
        size_t i = std::hash<std::string_view>()(nameAt(s.offset)) & mask;
        while (slots_[i].tag != 0)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

bool TakenNames::insert(std::string_view name) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    uint64_t hash = 0;
    Slot& s = slotOf(name, hash);
    if (s.tag != 0) return false;
    if (names_.size() + scratch_.size() + 1 > UINT32_MAX) throw std::length_error("TakenNames");
    s = Slot{tagOf(hash), static_cast<uint32_t>(names_.size())};
    names_ += scratch_;
    names_ += '\0';
    ++count_;
    return true;
}

std::string distinctFileName(const std::string& name, TakenNames& taken) {
    // One look-up for the usual order, whose name is free.
    if (taken.insert(name)) return name;
    const std::string stem = name.substr(0, name.size() - 4); // without ".txt"
    for (int n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + ".txt";
        if (taken.insert(candidate)) return candidate;
    }
}

namespace {

bool allAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c > 127) return false;
    return true;
}

// Text from the database is UTF-8; only its bytes above 127 need converting to Windows-1252.
void appendCp1252(std::string& out, std::string_view utf8) {
    if (allAscii(utf8))
        out.append(utf8);
    else
        out += outside::toCp1252(std::string(utf8));
}

// The value as text ("" for null), as the suite's null-safe text gives it.
void appendText(std::string& out, const Variant& v) {
    if (const std::string* s = v.asString())
        appendCp1252(out, *s);
    else if (const auto* n = std::get_if<int64_t>(&v.storage())) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, *n);
        out.append(digits, r.ptr);
    } else if (!v.isNull() && !v.isEmpty())
        appendCp1252(out, v.toString());
}

// Voucher ids compared as text without regard to case, without allocating for plain ASCII ids.
bool sameVoucher(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    if (!allAscii(a) || !allAscii(b)) return outside::equalsIgnoreCase(a, b);
    return equalNoCase(a, b);
}

} // namespace

void appendExportLine(std::string& bytes, const Variant& idArticulo, const Variant& idUnidad,
                      const Variant& cantidad) {
    appendText(bytes, idArticulo);
    bytes += ',';
    appendText(bytes, idUnidad);
    bytes += ',';
    if (cantidad.isNull())
        bytes += "NULL";
    else
        appendText(bytes, cantidad);
    bytes += "\r\n";
}

std::string branchSummary(const BranchResult& branch) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", branch.seconds);
    return branch.folder + ": " + std::to_string(branch.files) + " archivos, " +
           std::to_string(branch.lines) + " líneas, " + seconds + " s";
}

void ensureFolder(const std::string& folder) {
    std::error_code ec;
    const fs::path path = filePath(folder);
    if (fs::is_directory(path, ec)) return;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path, ec)) {
        const std::string text = "No se pudo crear la carpeta " + folder;
        // The operator reads it in Spanish; the system's own words go to the error log.
        data::logSystemError("CargarOrdenDeCompra", 76,
                             text + ": " + (ec ? ec.message() : "not a directory"));
        throw RaisedError(
            76,
            text + ": " + (ec ? fileErrorText(ec.default_error_condition().value()) : "no es una carpeta"),
            "CargarOrdenDeCompra");
    }
#ifdef _WIN32
    // A new export folder is read-only and hidden, as the suite's other programs expect it.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
#endif
    // On POSIX a read-only folder would refuse the files themselves, and hidden means a leading dot;
    // the folder keeps its normal attributes there.
}

namespace {
// While it lives, the result sets the connection opens read their rows as the reader moves (server side)
// instead of whole at the open (client side, as the connection is set for everything else): a branch's
// rows are never held whole, however many orders it has. A statement run meanwhile on the connection
// reads the rest of a half-read set first, so nothing is lost either way.
class RowByRowReads {
public:
    explicit RowByRowReads(data::DB_Dll& db) : cnn_(db.gCnn()), saved_(cnn_->cursorLocation) {
        cnn_->cursorLocation = data::kUseServer;
    }
    ~RowByRowReads() { cnn_->cursorLocation = saved_; }
    RowByRowReads(const RowByRowReads&) = delete;
    RowByRowReads& operator=(const RowByRowReads&) = delete;

private:
    data::ConnectionPtr cnn_;
    int saved_;
};

// `quietFailure`: the error a quiet open of the statement ended with, treated here instead of a new run.
// A statement the operator abandoned with Cancelar ends the export as cancelled.
data::RecordsetPtr openBranch(data::DB_Dll& db, const std::string& statement, ExportProgress* progress,
                              std::exception_ptr quietFailure = nullptr) {
    data::RecordsetPtr rs;
    if (quietFailure)
        db.openAfterQuietFailure(statement, rs, std::move(quietFailure));
    else
        db.AbrirRecordset(statement, rs, nullptr, data::kOpenForwardOnly, data::kLockReadOnly, -1, true);
    if (!rs || rs->state() != data::kStateOpen) {
        if (progress) progress->heedCancel();
        throw RaisedError(data::err::kObjectClosed, "No se pudieron leer las órdenes de compra",
                          "CargarOrdenDeCompra");
    }
    return rs;
}
} // namespace

BranchExport::BranchExport(std::string folder, std::optional<int64_t> startedMs)
    : started_(startedMs ? *startedMs : clock().monotonicMs()) {
    result_.folder = std::move(folder);
}

BranchExport::~BranchExport() = default;

void BranchExport::read(data::DB_Dll& db, const std::string& statement, data::RecordsetPtr& rs,
                        ExportProgress* progress) {
    const std::string& folder = result_.folder;
    BranchResult& result = result_;
    if (rs->bof()) {
        db.CierraRecordset(rs);
        readEnded_ = clock().monotonicMs();
        return;
    }
    const size_t fFecha = 0, fId = 2, fArticulo = 3, fUnidad = 4, fCantidad = 5;
    writer_ = std::make_unique<OrderWriter>(folder, exportFiles());
    OrderWriter& writer = *writer_;
    // While the writers are behind, the display keeps showing what they have written, and Cancelar
    // is heard.
    const std::function<void()> whileWaiting = [&] {
        if (progress) progress->writing(static_cast<long>(writer.written()));
    };
    cleanUpOnError(
        [&] {
            // The order being read, given to the writer once its last line is read.
            std::string current, name, bytes;
            bool open = false;
            long linesBefore = 0; // the lines of the orders before it
            // The rows are read as they come, so that memory does not grow with the orders. When a read
            // fails part-way (a link lost), the statement runs again and the orders already given to
            // the writer are passed over: every order is written once.
            std::string runId;  // the order of the row, in this run of the statement
            long runOrders = 0; // orders met in this run of the statement
            while (!rs->eof()) {
                Variant idValue = rs->field(fId).value();
                const std::string* idText = idValue.asString();
                std::string idOther;
                if (!idText) idText = &(idOther = outside::nullSafeText(idValue));
                const bool firstRow = runOrders == 0 || !sameVoucher(*idText, runId);
                if (firstRow) {
                    runId = *idText;
                    ++runOrders;
                }
                // Given to the writer before the statement ran again.
                const bool given = runOrders <= result.files;
                if (firstRow && !given) {
                    if (open && runOrders == result.files + 1) {
                        // The order under way when the read failed: its lines come again.
                        bytes.clear();
                        result.lines = linesBefore;
                    } else if (open) {
                        writer.push(std::move(name), std::move(bytes), whileWaiting);
                        bytes.clear();
                        ++result.files;
                    }
                    if (!open || !sameVoucher(*idText, current)) {
                        current = *idText;
                        auto fecha = rs->field(fFecha).value().toDate();
                        if (!fecha)
                            throw RaisedError(13, "Fecha inválida en la orden " + current,
                                              "CargarOrdenDeCompra");
                        // Two orders never share a file: the later one takes a name of its own.
                        name = distinctFileName(exportFileName(current, *fecha), names_);
                        open = true;
                        linesBefore = result.lines;
                        if (progress)
                            progress->order(folder, current, static_cast<long>(writer.written()), result.lines,
                                            -1);
                    }
                }
                if (!given) {
                    appendExportLine(bytes, rs->field(fArticulo).value(), rs->field(fUnidad).value(),
                                     rs->field(fCantidad).value());
                    ++result.lines;
                }
                std::exception_ptr failure;
                if (catchAll([&] { rs->moveNext(); }, [&] { failure = std::current_exception(); })) continue;
                // Cancelar abandons the statement: that is the cancel, not a failed read.
                if (progress) progress->heedCancel();
                // The failure gets the treatment of a failed open: reconnection, or the operator's
                // answer; a statement that cannot be read again ends the branch.
                db.openAfterQuietFailure(statement, rs, std::move(failure));
                if (!rs || rs->state() != data::kStateOpen) {
                    if (progress) progress->heedCancel();
                    throw RaisedError(data::err::kObjectClosed, "No se pudieron leer las órdenes de compra",
                                      "CargarOrdenDeCompra");
                }
                runOrders = 0;
            }
            // The order under way, unless the statement run again no longer had it.
            if (open && runOrders == result.files + 1) {
                writer.push(std::move(name), std::move(bytes), whileWaiting);
                ++result.files;
            } else
                result.lines = linesBefore;
            // No more orders: the threads end with the last file, whatever the caller does meanwhile.
            writer.close();
        },
        [&] {
            db.CierraRecordset(rs);
            stopWriter();
        });
    db.CierraRecordset(rs);
    names_ = TakenNames(); // every name is given: its memory serves the next branch
    readEnded_ = clock().monotonicMs();
}

// After an error the writer still writes every order it was given, so that the caller reports only once
// the folder is complete; after Cancelar the orders not yet written are let go. A write that failed
// first is the error to raise. Called while the error is being handled.
void BranchExport::stopWriter() {
    if (currentError().number == kErrCancelled) writer_->abandon();
    writer_->stop();
    if (auto writeFailure = writer_->failure()) std::rethrow_exception(writeFailure);
}

BranchResult BranchExport::finish(ExportProgress* progress) {
    if (writer_) {
        OrderWriter& writer = *writer_;
        writer.close();
        cleanUpOnError(
            [&] {
                while (!writer.waitFinished(OrderWriter::kWaitSliceMs))
                    if (progress) progress->writing(static_cast<long>(writer.written()));
                if (progress) progress->writing(static_cast<long>(writer.written()), true);
            },
            [&] { stopWriter(); });
        writer.finish();
    }
    // The branch ends with its last file (or its last row, when no file was still being written): a wait
    // of the caller's after that (the next branch's read-ahead) is not this branch's.
    ended_ = std::max(readEnded_, writer_ ? writer_->endedMs() : int64_t{-1});
    result_.seconds = static_cast<double>(ended_ - started_) / 1000.0;
    return result_;
}

BranchResult exportBranch(data::DB_Dll& db, const std::string& statement, const std::string& folder,
                          ExportProgress* progress) {
    BranchExport branch(folder);
    RowByRowReads rowByRow(db);
    data::RecordsetPtr rs = openBranch(db, statement, progress);
    branch.read(db, statement, rs, progress);
    return branch.finish(progress);
}

namespace {
// A branch ready to export: its folder on this machine and its statement.
struct BranchRun {
    std::string folder;
    std::string statement;
};

// The branches of the settings as the export runs them. The linked-server names go into the statements
// as they are: only names are accepted, and anything else stops the export before it starts.
std::vector<BranchRun> branchRuns(const ExportSettings& settings, data::DB_Dll& db) {
    std::vector<std::string> servers;
    for (const Branch& branch : settings.branches) {
        auto name = linkedServerName(branch.linkedServer);
        if (!name)
            throw RaisedError(
                kErrInvalidArgument,
                "El servidor vinculado " + branch.linkedServerKey +
                    " de ZO000zi.INI no es un nombre válido (se admite un nombre entre corchetes, "
                    "un identificador o nada para el servidor local)",
                "CargarOrdenDeCompra");
        servers.push_back(*name);
    }
    std::vector<BranchRun> runs;
    for (const Branch& branch : settings.branches) runs.push_back({AppPaths::mapPath(branch.folder), {}});
    const DateTime desde = FechaServidor(db).date().addDays(-10);
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].statement = exportStatement(servers[i], settings.branches[i].database, desde);
    return runs;
}

// Makes the branch's folder ready (made when missing, an earlier run's leftovers cleared) and has it
// flushed at the end.
void prepareFolder(const std::string& folder, std::vector<std::string>& written) {
    ensureFolder(folder);
    exportFiles().clearLeftovers(folder);
    written.push_back(folder);
}
} // namespace

void CargarOrdenDeCompra(data::DB_Dll& db, const std::function<void()>& unload,
                         const std::function<void(const BranchResult&)>& branchDone,
                         std::span<const BranchKeys> table) {
    const std::vector<BranchRun> runs = branchRuns(ExportSettings::fromSettingsFile(table), db);

    ExportProgress progress;
    progress.reading();
    std::vector<std::string> written;
    data::RecordsetPtr ahead; // the next branch's rows, opened while this branch's files are written
    cleanUpOnError(
        [&] {
            RowByRowReads rowByRow(db);
            std::optional<int64_t> previousEnd;
            bool readAhead = false;
            std::exception_ptr aheadFailure;
            for (size_t i = 0; i < runs.size(); ++i) {
                const BranchRun& run = runs[i];
                prepareFolder(run.folder, written);
                // The first branch's time counts from here, a later one's from the end of the one before:
                // the part of the read-ahead's wait beyond it is its own.
                BranchExport branch(run.folder, previousEnd);
                if (!readAhead) ahead = openBranch(db, run.statement, &progress, aheadFailure);
                branch.read(db, run.statement, ahead, &progress);
                ahead = nullptr;

                // The next branch's statement runs (its wait for the server and its first row) while this
                // branch's files are still being written; its rows are read once they are. Quietly: an error of the next statement is reported, the usual way, only once this
                // folder is complete. Its failure is the one wait and the one message: the error of the
                // quiet open is then treated the usual way, without the statement being run again first.
                readAhead = i + 1 < runs.size() &&
                            db.openQuietly(runs[i + 1].statement, ahead, data::kOpenForwardOnly,
                                           data::kLockReadOnly, -1, true, &aheadFailure);
                const BranchResult done = branch.finish(&progress);
                if (branchDone) branchDone(done);
                previousEnd = branch.endedMs();
            }
        },
        [&] {
            // What was written stays, and on disk; the error that stopped the export is the one reported.
            skipOnError([&] { db.CierraRecordset(ahead); });
            skipOnError([&] { progress.flush([&] { exportFiles().flushFolders(written); }); });
            progress.close();
            // Cancelar, or a stop asked from outside, which says what asked.
            if (currentError().number == kErrCancelled)
                currentOperator().messageBox(currentError().description, kExclamation, "Exportación");
        });
    // One flush at the end: the closing message promises files that are on disk.
    progress.flush([&] { exportFiles().flushFolders(written); });
    progress.close();

    std::string folders;
    for (const BranchRun& run : runs) folders += run.folder + "\r\n";
    currentOperator().messageBox("REVISE LAS CARPETAS \r\n\r\n" + folders + "\r\n", kInformation,
                                 "PROCESO FINALIZADO  ");
    if (unload) unload();
}

} // namespace ocnp::exportjob

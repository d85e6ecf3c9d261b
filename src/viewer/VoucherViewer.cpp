/*
 * Drives the voucher viewer. CargarOC reads the filter fields, runs the discrepancy query and
 * fills the voucher list; picking a voucher reads its lines and compares the book total against
 * the lines' total; ticking or clicking lines recalculates that comparison, and the delete button
 * removes the ticked lines in one transaction, marks them and may read them again. A busy flag,
 * held through BusyScope, keeps a load, a pick, a lookup and a deletion from starting inside one
 * another, and the line and header handlers return early while it is set. Most steps run through a
 * Routine whose error handler shows an abort/retry/ignore dialog; the rest run under skipOnError,
 * after which the code goes on.
 */
#include "viewer/VoucherViewer.h"

#include "base/ProgressDisplay.h"
#include "base/Steps.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "lookup/DateRange.h"
#include "outside/Utility.h"
#include "viewer/DiscrepancyQuery.h"
#include "viewer/KeyboardService.h"
#include "viewer/MoneyFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ocnp::viewer {

namespace {

// Error numbers raised through RaisedError together with their Spanish texts.
constexpr long kErrObjectNotSet = 91;
constexpr long kErrInvalidUseOfNull = 94;
constexpr long kErrTypeMismatch = 13;
constexpr long kErrOverflow = 6;
constexpr long kErrInvalidProperty = 380;

bool isMoneyType(int adoType) {
    // The list-membership test over the number types the list shows through the money format.
    static const std::vector<Variant> kMoneyTypes = {Variant(3), Variant(5), Variant(6), Variant(131),
                                                     Variant(3)};
    return outside::inList(Variant(adoType), kMoneyTypes);
}

// Every numeric type listed sorts by the number the cell shows, both date types by the date;
// everything else sorts as text.
SortAs sortKindOf(int adoType) {
    switch (adoType) {
    case data::adtype::kSmallInt:
    case data::adtype::kInteger:
    case data::adtype::kSingle:
    case data::adtype::kDouble:
    case data::adtype::kCurrency:
    case data::adtype::kDecimal:
    case data::adtype::kTinyInt:
    case data::adtype::kBigInt:
    case data::adtype::kNumeric:
        return SortAs::Number;
    case data::adtype::kDate:
    case data::adtype::kDBTimeStamp:
        return SortAs::Date;
    default:
        return SortAs::Text;
    }
}

// Letters for a text column: as many as its type holds (a type code of four letters shows "NCFP" whole,
// with or without rows), within what a list can show; the current value's length when the type says
// nothing of its size.
int textWidth(const data::Field& f) {
    constexpr long kWidest = 40;
    long size = f.definedSize();
    // A non-positive defined size falls back to the current value's size; if reading that fails
    // the size stays non-positive and the clamp makes it 1.
    if (size <= 0) skipOnError([&] { size = f.actualSize(); });
    // A defined size of 4 gives 4 letters, 255 gives 40.
    return static_cast<int>(std::clamp<long>(size, 1, kWidest));
}

std::string moneyCell(const Variant& value) {
    // Money cells go through the company's decimal count without grouping, then are padded to 15
    // characters.
    return outside::padToWidth(
        FmtMoneda(regionalText(outside::nullSafe(value)), Variant(kDecimalsCompany), false, 0), 15);
}

// A cell's text read as a 32-bit whole number, as the suite's conversion reads it.
long toWholeNumber(const std::string& text) {
    const std::string t = outside::trim(text);
    const Regional& r = Regional::current();
    bool digits = false;
    // Only digits, a sign in first place and the regional separators are accepted; anything else,
    // or text without a digit, raises a type mismatch before any conversion.
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (!((c == '-' || c == '+') && i == 0) && c != r.decimalSep && c != r.groupSep)
            throw RaisedError(kErrTypeMismatch, "No coinciden los tipos");
    }
    if (!digits) throw RaisedError(kErrTypeMismatch, "No coinciden los tipos");
    // The value is rounded to a whole number with the current floating-point rounding mode and
    // must fit 32 bits, so "3000000000" raises an overflow.
    const double v = std::nearbyint(outside::textToNumber(t, r));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw RaisedError(kErrOverflow, "Desbordamiento");
    return static_cast<long>(v);
}

} // namespace

class VoucherViewer::BusyScope {
public:
    // Only the outermost scope owns the flag: a nested one finds busy_ already set, reports
    // entered() as false and leaves the flag alone when destroyed.
    explicit BusyScope(VoucherViewer& v) : v_(v), entered_(!v.busy_) { v_.busy_ = true; }
    ~BusyScope() {
        if (entered_) v_.busy_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    bool entered() const { return entered_; }

private:
    VoucherViewer& v_;
    bool entered_;
};

VoucherViewer::VoucherViewer(data::DB_Dll& db) : db_(db) {
    // txtfields[0] is the TC field, which readFilters takes by position and untrimmed; it is the
    // only field given a tag here, so only its focus enables the lookup.
    txtfields[0] = {"TC", "V_TA_CPTE", 4, ""};
    txtfields[1] = {"SUCURSAL", "", 4, ""};
    txtfields[2] = {"NUMERO", "", 8, ""};
    txtfields[3] = {"LETRA", "", 1, ""};
}

void VoucherViewer::Inicializa() {
    // Clearing the rows first and then rebuilding the columns leaves both lists empty of data when
    // no recordset is open yet.
    skipOnError([&] { vouchers.clearRows(); });
    skipOnError([&] { Encolumnar(); });
}

void VoucherViewer::Encolumnar() {
    skipOnError([&] { vouchers.clearColumns(); });
    // Voucher columns come from the open recordset's fields, so with no open recordset the voucher
    // list gets no columns, while the line list's columns below are always the same.
    if (rs_ && rs_->state() != data::kStateClosed) {
        const size_t count = rs_->fieldCount();
        for (size_t i = 0; i < count; ++i) {
            // Each field is wrapped on its own, so a field that fails to read loses only its own
            // column.
            skipOnError([&] {
                data::Field f = rs_->field(i);
                const std::string name = f.name();
                const int type = f.type();
                int width = 0;
                const SortAs sortAs = sortKindOf(type);
                // Named columns take their width before any type rule: the voucher-id column gets
                // 13 letters and RazonSocial 30 whatever their types.
                if (outside::equalsIgnoreCase(name, kColIdComprobante))
                    width = 13;
                else if (outside::equalsIgnoreCase(name, "RazonSocial"))
                    width = 30;
                else if (type == data::adtype::kLongVarWChar || type == data::adtype::kLongVarBinary)
                    return; // long texts and binaries get no column
                else if (type == data::adtype::kInteger)
                    width = 7;
                else if (type == data::adtype::kDouble)
                    width = 8;
                else if (type == data::adtype::kCurrency || type == data::adtype::kDate ||
                         type == data::adtype::kNumeric)
                    width = 15;
                else
                    width = textWidth(f);
                vouchers.addColumn(name, width, sortAs);
            });
        }
    }
    skipOnError([&] { voucherLines.clearColumns(); });
    struct LineColumn {
        const char* header;
        int width;
        SortAs sortAs;
    };
    static const LineColumn kLineColumns[] = {
        {"TC", 15, SortAs::Text},
        {"Nro. Cpte", 15, SortAs::Text},
        {"Cod. Articulo", 20, SortAs::Text},
        {"Descripcion", 35, SortAs::Text},
        {"Cantidad", 10, SortAs::Number},
        {"ValorVenta", 10, SortAs::Number},
        {"Secuencia", 8, SortAs::Number},
        {"id", 8, SortAs::Number},
    };
    // Each line column is added under its own guard, so one failure drops only that header.
    for (const auto& c : kLineColumns)
        skipOnError([&] { voucherLines.addColumn(c.header, c.width, c.sortAs); });
}

int VoucherViewer::IndiceColumna(const std::string& Columna) const {
    // The wanted name is trimmed once here and each header trimmed on comparison.
    const std::string wanted = outside::trim(Columna);
    const auto& cols = vouchers.columns();
    for (size_t i = 0; i < cols.size(); ++i)
        if (outside::equalsIgnoreCase(outside::trim(cols[i].header), wanted)) return static_cast<int>(i);
    // No match answers 0, the row-text column; selectedVoucherCell, showSale and showDifference
    // treat an index below 1 as an error.
    return 0;
}

bool VoucherViewer::datesReadable() const {
    // A date no calendar has (32/13/2026) would compare as text on one engine and fail on another:
    // the operator is told before anything is read, and the list stays as it was.
    for (const std::string* text : {&FhOcx1.Fh_Desde, &FhOcx1.Fh_Hasta}) {
        const std::string date = outside::trim(*text);
        // An empty date adds no condition and passes; only a non-empty text the regional parser
        // rejects stops the load.
        if (date.empty() || Regional::current().parseDate(date)) continue;
        currentOperator().messageBox(lookup::kMsgFechaInvalida, kOkOnly | kCritical, lookup::kAvisoOperador);
        return false;
    }
    return true;
}

void VoucherViewer::forgetPick() {
    vouchers.select(std::nullopt);
    voucherLines.clearRows();
    // All three totals and the label go back to their initial state, so a later deletion or
    // recalculation does not act on the previous voucher's figures.
    bookTotal = detailTotal = difference = Currency();
    clearComparison();
}

void VoucherViewer::clearComparison() {
    LblDif = "...";
    LblDifColour = LabelColour::Initial;
}

void VoucherViewer::CargarOC() {
    const BusyScope busy(*this);
    // The BusyScope is held until the load returns, so voucherClicked, lineChecked, lineClicked,
    // ColumnClick and runLookup do nothing until then.
    if (!busy.entered()) return; // asked for from inside a load or a deletion
    if (!datesReadable()) return;
    Dll_Display& display = progressDisplay();
    bool cancelled = false;
    // The handler closes the progress display, logs the engine's words and turns the operator's
    // abort, retry or ignore answer into the step's outcome.
    Routine routine("CargarOC", [&](const ErrorInfo& e) {
        display.CartelCerrar();
        data::logEngineWords("CargarOC", e);
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, "Cargar Clientes"));
    });
    routine.run([&] {
        routine.step("openDisplay", [&] { display.CartelInicio("Cargando", true); });
        routine.step("showDisplay", [&] {
            bool ignored = false;
            display.CartelMostrar(ignored);
        });
        routine.step("clearVouchers", [&] { vouchers.clearRows(); });
        // The comparison belongs to the voucher picked, and the list that held it is gone.
        routine.step("clearLines", [&] { forgetPick(); });

        const DiscrepancyFilters filters = readFilters(routine);

        std::string sql;
        routine.step("statement", [&] { sql = discrepancyStatement(filters, threshold); });
        // runningTotal restarts here and adds each row's difference in readVoucherRows: rows with
        // 10 and -2.5 end as "Total Dif. 7,5" in a comma region.
        routine.step("resetTotal", [&] { runningTotal = Currency(); });
        routine.step("open", [&] { db_.AbrirRecordset(sql, rs_); });
        routine.step("showLoading",
                     [&] { display.CartelMostrar(cancelled, Variant("Cargando Comprobantes")); });
        if (cancelled) {
            // Cancelled while the statement ran (or waited for a lock): nothing was read.
            display.CartelCerrar();
            return;
        }
        // Columns are rebuilt from the new recordset after it opens, so their positions match the
        // field indexes readVoucherCells writes.
        routine.step("columns", [&] { Encolumnar(); });

        bool empty = false;
        routine.step("checkEmpty", [&] {
            if (!rs_) throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
            // Right after opening, bof() is true only for an empty result, which skips the reading
            // and still shows a zero total.
            empty = rs_->bof();
        });

        // A cancel inside the reading returns without a total; the rows already read stay in the
        // list, sorted.
        if (!empty && !readVoucherRows(routine, cancelled)) return;

        routine.step("closeDisplay", [&] { display.CartelCerrar(); });
        // Sorting again keeps the new rows in the order the operator last chose, when a header has
        // been clicked.
        vouchers.sortNow();
        routine.step("showTotal", [&] { LblTotalDif = "Total Dif. " + generalNumber(runningTotal); });
    });
}

DiscrepancyFilters VoucherViewer::readFilters(Routine& routine) const {
    DiscrepancyFilters filters;
    routine.step("desde", [&] { filters.desde = outside::trim(FhOcx1.Fh_Desde); });
    routine.step("hasta", [&] { filters.hasta = outside::trim(FhOcx1.Fh_Hasta); });
    auto filterText = [this](const char* dataField) -> std::string {
        // filterText raises error 380 when no field carries the data field, which stops the load
        // at that step.
        const int i = fieldByDataField(dataField);
        if (i < 0)
            throw RaisedError(kErrInvalidProperty, "No se encuentra el campo " + std::string(dataField));
        return outside::trim(txtfields[static_cast<size_t>(i)].text);
    };
    routine.step("sucursal", [&] { filters.sucursal = filterText("SUCURSAL"); });
    routine.step("letra", [&] { filters.letra = filterText("LETRA"); });
    routine.step("numero", [&] { filters.numero = filterText("NUMERO"); });
    // TC is taken from position 0 as typed, not looked up by data field and not trimmed.
    routine.step("tc", [&] { filters.tc = txtfields[0].text; });
    return filters;
}

bool VoucherViewer::readVoucherRows(Routine& routine, bool& cancelled) {
    Dll_Display& display = progressDisplay();
    std::optional<size_t> current;
    for (;;) {
        bool atEnd = true;
        // A failing end test that the operator passes over ends the loop instead of spinning in it.
        routine.step("atEnd", [&] { atEnd = rs_->eof(); });
        if (atEnd) break;
        routine.step("showProgress", [&] {
            // The display shows each row's TC and voucher id, and sets cancelled when the operator
            // cancels.
            display.CartelMostrar(cancelled, Variant("Cargando Comprobantes"),
                                  outside::nullSafe(rs_->field("TC").value()),
                                  outside::nullSafe(rs_->field(kColIdComprobante).value()));
        });
        if (cancelled) {
            display.CartelCerrar();
            vouchers.sortNow();
            return false;
        }
        readVoucherCells(routine, current);
        routine.step("addDifference", [&] {
            const Variant dif = rs_->field(kColDif).value();
            // A null difference raises invalid use of null, so if that step is passed over the row
            // stays in the list but adds nothing to the total.
            if (dif.isNull()) throw RaisedError(kErrInvalidUseOfNull, "Uso no válido de Null");
            runningTotal += outside::valueToCurrency(dif);
        });
        routine.step("moveNext", [&] { rs_->moveNext(); });
    }
    return true;
}

void VoucherViewer::readVoucherCells(Routine& routine, std::optional<size_t>& current) {
    const size_t fields = rs_->fieldCount();
    for (size_t i = 0; i < fields; ++i) {
        routine.step("cell", [&] {
            data::Field f = rs_->field(i);
            if (i == 0) {
                // Field 0 becomes the row text of a new row; every other field fills the sub-item
                // with the same index as the field.
                current = vouchers.addRow(regionalText(f.value()), kVoucherIcon);
                return;
            }
            if (!current) throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
            // Money-typed fields go through moneyCell; all others through regionalText with nulls
            // read as empty.
            if (isMoneyType(f.type()))
                vouchers.setCell(*current, i, moneyCell(f.value()));
            else
                vouchers.setCell(*current, i, regionalText(outside::nullSafe(f.value())));
        });
    }
}

const std::string& VoucherViewer::selectedVoucherCell(int index) const {
    const auto sel = vouchers.selected();
    if (!sel) throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
    // The index must name a sub-item, from 1 to the column count; 0, the row text and
    // IndiceColumna's not-found answer, raises 380.
    if (index < 1 || static_cast<size_t>(index) >= vouchers.columns().size() + 1)
        throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no válido");
    return vouchers.cell(*sel, static_cast<size_t>(index));
}

void VoucherViewer::voucherClicked(size_t row) {
    const BusyScope busy(*this);
    if (!busy.entered()) return; // the lists belong to the load or deletion under way
    vouchers.select(row);
    // The comparison label goes back to "..." at once; MostrarDif writes it again only once the
    // lines have been read.
    clearComparison(); // the last voucher's comparison is not this one's
    std::string tc, id;
    skipOnError([&] { voucherLines.clearRows(); });
    skipOnError([&] { tc = selectedVoucherCell(IndiceColumna(kColTc)); });
    skipOnError([&] { id = selectedVoucherCell(IndiceColumna(kColIdComprobante)); });
    skipOnError(
        [&] { bookTotal = outside::textToCurrency(selectedVoucherCell(IndiceColumna(kColLivaVenta))); });
    // detailTotal starts at zero and adds each line's ValorVenta as the lines are read.
    detailTotal = Currency();

    pickCancelled_ = false;
    // A statement held up by another program's lock keeps the window answering; after a while the
    // progress display offers Cancelar.
    const StatementWatch watch(progressDisplay(), "Cargando Detalle");
    data::RecordsetPtr lines;
    // pickRead_ is set true only at the very end, when the recordset opened and every line was
    // passed; a cancel leaves it false, which readLinesAgain relies on.
    pickRead_ = false;
    skipOnError([&] { db_.AbrirRecordset(detailStatement(tc, id), lines); });
    // A recordset that failed to open counts as not read to the end even if nothing else fails.
    bool readToEnd = lines && lines->state() == data::kStateOpen;
    bool empty = true;
    // empty starts true, so a failing bof() skips the reading loop altogether.
    skipOnError([&] { empty = lines->bof(); });
    if (!empty) {
        for (;;) {
            bool atEnd = true;
            skipOnError([&] { atEnd = lines->eof(); });
            if (atEnd) break;
            std::optional<size_t> current;
            auto text = [&](const char* name) {
                return regionalText(outside::nullSafe(lines->field(name).value()));
            };
            skipOnError([&] { current = voucherLines.addRow(text("TC"), kLineIcon); });
            if (current) {
                skipOnError([&] { voucherLines.setCell(*current, 1, text(kColIdComprobante)); });
                // The article code is trimmed; the other line cells keep their text as read.
                skipOnError([&] { voucherLines.setCell(*current, 2, outside::trim(text("Articulo"))); });
                skipOnError([&] { voucherLines.setCell(*current, 3, text("Descripcion")); });
                skipOnError([&] { voucherLines.setCell(*current, 4, text("Cantidad")); });
                skipOnError([&] { voucherLines.setCell(*current, kLineValorVenta, text("ValorVenta")); });
                skipOnError([&] { voucherLines.setCell(*current, 6, text("Secuencia")); });
                skipOnError([&] { voucherLines.setCell(*current, kLineId, text("Id")); });
            }
            skipOnError([&] {
                const Variant v = lines->field("ValorVenta").value();
                if (v.isNull()) throw RaisedError(kErrInvalidUseOfNull, "Uso no válido de Null");
                detailTotal += outside::valueToCurrency(v);
            });
            // A line that cannot be passed would hold the pick for ever.
            if (!skipOnError([&] { lines->moveNext(); })) {
                readToEnd = false;
                break;
            }
        }
    }
    // The recordset is closed whether reading ended at the last line, at a failed move or under a
    // cancel.
    skipOnError([&] { db_.CierraRecordset(lines); });
    if (watch.cancelled()) {
        // No lines, no comparison and no voucher picked: a deletion has nothing to act on, and the
        // voucher is picked afresh when the operator chooses it again.
        pickCancelled_ = true;
        forgetPick();
        return;
    }
    // The lines are put back in the order chosen for the line list before the comparison is shown.
    voucherLines.sortNow();
    skipOnError([&] { MostrarDif(); });
    // Set last, after MostrarDif, so a reader of pickRead_ sees a finished pick.
    pickRead_ = readToEnd;
}

bool VoucherViewer::isDeletedLine(const ListRow& row) {
    // A line counts as deleted when it is locked or when its amount cell holds the deleted mark,
    // which endDeletion writes into every sub-item.
    return row.locked || (row.cells.size() > kLineValorVenta && row.cells[kLineValorVenta] == kDeletedMark);
}

bool VoucherViewer::lineChecked(size_t row, bool checked) {
    // Ticks are refused during any busy operation, and deleted lines keep theirs.
    if (busy_) return false;
    if (row >= voucherLines.rowCount() || isDeletedLine(voucherLines.row(row))) return false;
    if (!voucherLines.setChecked(row, checked)) return false;
    recalculando();
    return true;
}

void VoucherViewer::lineClicked(size_t row) {
    // The selection changes only for an existing row, but the total is recalculated on every click
    // outside a busy operation.
    if (busy_) return; // a deletion writes the totals of the click that started it
    if (row < voucherLines.rowCount()) voucherLines.select(row);
    recalculando();
}

void VoucherViewer::recalculando() {
    detailTotal = Currency();
    // Only unticked, undeleted lines count, because ticked lines are the ones to delete: lines of
    // 100, 50 (ticked) and 30 give a detail total of 130.
    for (const ListRow& row : voucherLines.rows()) {
        // Deleted lines are gone from the voucher whatever their tick says.
        if (row.checked || isDeletedLine(row)) continue;
        const std::string& amount =
            row.cells.size() > kLineValorVenta ? row.cells[kLineValorVenta] : std::string();
        detailTotal += outside::textToCurrency(amount);
    }
    MostrarDif();
}

void VoucherViewer::MostrarDif() {
    // The difference is book minus detail, and the label shows both totals in plain regional form
    // and the difference in the money format.
    difference = bookTotal - detailTotal;
    LblDif = "Libro IVA: " + generalNumber(bookTotal) + " Detalle: " + generalNumber(detailTotal) + "  Dif " +
             FmtMoneda(generalNumber(difference), Variant(kDecimalsCompany), false, 0);
    // Red only when the difference rounded to two decimals is not zero, so a difference of 0.004
    // still shows blue.
    LblDifColour = difference.rounded(2) != Currency() ? LabelColour::Red : LabelColour::Blue;
}

void VoucherViewer::runLookup(const std::function<void()>& lookup) {
    const BusyScope busy(*this);
    if (!busy.entered()) return;
    // The lookup runs only when no other operation holds the busy flag.
    lookup();
}

void VoucherViewer::CmdEliminar_Click() {
    std::string commitFailure;
    // Only a deletion ending in ReadAgain reads the lines again, and that runs after
    // deleteTickedLines has returned and released the busy flag, since voucherClicked does nothing
    // while it is held.
    if (deleteTickedLines(commitFailure) != DeletionEnd::ReadAgain) return;
    readLinesAgain(commitFailure);
}

void VoucherViewer::readLinesAgain(const std::string& commitFailure) {
    const auto sel = vouchers.selected();
    if (!sel) return;
    // voucherClicked reads the lines from the database afresh and sets pickRead_ for the test
    // below.
    voucherClicked(*sel);
    if (!pickRead_) {
        // Not even read again (cancelled, or the database does not answer): the list says nothing false.
        if (!commitFailure.empty())
            currentOperator().messageBox(kMsgConfirmacionIncierta + commitFailure, kOkOnly, "");
        return;
    }
    // The voucher row then shows the re-read detail total and difference in bold.
    skipOnError([&] { showSale(*sel); });
    skipOnError([&] { showDifference(*sel); });
    const size_t count = voucherLines.rowCount();
    // One line reads "1 línea", any other count "líneas".
    std::string text = kMsgLineasReleidas + std::to_string(count) + (count == 1 ? " línea" : " líneas") +
                       " de este comprobante (Detalle: " + generalNumber(detailTotal) + "  Dif " +
                       FmtMoneda(generalNumber(difference), Variant(kDecimalsCompany), false, 0) +
                       "); la lista las muestra como están.";
    // A commit failure goes first, so the operator sees that the outcome is uncertain before the
    // re-read figures.
    if (!commitFailure.empty()) text = kMsgConfirmacionIncierta + commitFailure + "\n" + text;
    currentOperator().messageBox(text, kOkOnly | kInformation, "");
}

VoucherViewer::DeletionEnd VoucherViewer::deleteTickedLines(std::string& commitFailure) {
    const BusyScope busy(*this);
    if (!busy.entered()) return DeletionEnd::Unchanged;
    Routine routine("CmdEliminar_Click", [](const ErrorInfo& e) {
        data::logEngineWords("CmdEliminar_Click", e);
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, ""));
    });
    // The deletes run in one transaction, under a watch that keeps the window answering while another
    // program's lock holds them up: a cancel undoes every delete of the click, and the lines are
    // marked only once their deletes are committed.
    const StatementWatch watch(progressDisplay(), "Eliminando");
    auto& db = db_;
    // The transaction starts as a routine of its own; if it does not complete the function returns
    // Unchanged before any delete runs.
    if (!routine.run({{"begin", [&] { db.gCnn()->beginTrans(); }}})) return DeletionEnd::Unchanged;
    std::vector<size_t> deleted;
    bool cancelled = false;
    // The database ended the transaction under a delete: what came before it is undone, and what
    // follows would run alone, outside any transaction.
    bool transactionLost = false;
    // A cancel through the watch and a first connection error carrying the cancelled SQL state
    // both count as cancelled.
    auto cancelledNow = [&] {
        const auto& errors = db.gCnn()->errors();
        return watch.cancelled() || (!errors.empty() && errors.item(0).sqlState == data::kSqlStateCancelled);
    };
    // What the database said of each delete it refused; shown once the transaction has ended, so that
    // its locks are not held while the operator reads.
    std::vector<std::string> refusals;

    const bool ranToEnd = routine.run(
        [&] { deleteEachTickedLine(routine, cancelledNow, deleted, cancelled, transactionLost, refusals); });
    // Left at a line: the lines deleted so far stay deleted. Cancelled: nothing deleted, nothing to show.
    const bool kept = endDeletion(cancelledNow, deleted, cancelled, transactionLost, refusals, commitFailure);
    // Reading again is chosen when the transaction was lost, when the commit's outcome is unknown,
    // or when some deletes were kept while others were refused.
    if (transactionLost || !commitFailure.empty() || (kept && !refusals.empty()))
        return DeletionEnd::ReadAgain;
    // Otherwise a cancel or rollback returns Unchanged, and a commit after a routine that stopped
    // early returns Marked without touching the voucher row.
    if (!kept || !ranToEnd) return kept ? DeletionEnd::Marked : DeletionEnd::Unchanged;

    // Only a full, committed deletion writes the remaining sale and difference into the voucher
    // row.
    routine.run([&] { showVoucherRemainder(routine); });
    return DeletionEnd::Marked;
}

void VoucherViewer::deleteEachTickedLine(Routine& routine, const std::function<bool()>& cancelledNow,
                                         std::vector<size_t>& deleted, bool& cancelled, bool& transactionLost,
                                         std::vector<std::string>& refusals) {
    auto& db = db_;
    const size_t count = voucherLines.rowCount();
    // The count is taken once and the live count is checked as well, so the loop can never read
    // past the list.
    for (size_t i = 0; i < count && i < voucherLines.rowCount(); ++i) {
        const ListRow& row = voucherLines.row(i);
        // Unticked and already deleted lines are skipped.
        if (!row.checked || isDeletedLine(row)) continue;
        long id = 0;
        bool haveId = false;
        routine.step("lineId", [&] {
            id = toWholeNumber(voucherLines.cell(i, kLineId));
            haveId = true;
        });
        // When the id step is passed over, the line is left undeleted and the loop moves on.
        if (!haveId) continue;
        bool refused = false;
        routine.step("deleteLine", [&] {
            std::string sql = deleteLineStatement(id);
            long affected = 0;
            const data::StatementResult result = db.EjecutaConsultaSQL(sql, affected);
            // The cancel is checked before the result, so a delete cut short by a cancel is not
            // counted as refused.
            if (cancelledNow()) {
                cancelled = true;
                return;
            }
            const auto& errors = db.gCnn()->errors();
            // A refusal the error list no longer shows (a truncation) is still one.
            if (!result.ran || !errors.empty()) {
                refused = true;
                const std::string said =
                    errors.empty() ? result.error.description : errors.item(0).description;
                if (errors.empty()) data::logEngineWords("CmdEliminar_Click", result.error);
                else data::logEngineWords("CmdEliminar_Click", errors.item(0));
                // When the refusal also ended the transaction, only this refusal is kept and the
                // loop stops after the step.
                if (db.gCnn()->transactionOpen() == false) {
                    transactionLost = true;
                    refusals.assign(1, said); // the earlier refusals were undone with the rest
                } else {
                    refusals.push_back(said);
                }
            }
        });
        if (cancelled || transactionLost) break;
        if (refused) continue;
        // Only deletes neither refused nor cancelled are recorded, by row position, for marking
        // once the commit succeeds.
        deleted.push_back(i);
    }
}

bool VoucherViewer::endDeletion(const std::function<bool()>& cancelledNow, const std::vector<size_t>& deleted,
                                bool& cancelled, bool transactionLost,
                                const std::vector<std::string>& refusals, std::string& commitFailure) {
    auto& db = db_;
    bool kept = false;
    if (transactionLost) {
        // The rollback is attempted even though the transaction has ended, and nothing is marked.
        skipOnError([&] { db.gCnn()->rollbackTrans(); });
        for (const std::string& text : refusals)
            currentOperator().messageBox(text, kOkOnly, "");
        return false;
    }
    if (!cancelled) {
        // A commit that fails (the link lost under it, its answer lost) may or may not have been
        // carried out: nothing to retry, the lines are read again instead.
        kept = catchAll([&] { db.gCnn()->commitTrans(); },
                        [&] {
                            // A commit that throws because of a cancel sets cancelled and leaves
                            // commitFailure empty, which leads to the rollback below.
                            if (cancelledNow()) {
                                cancelled = true;
                                return;
                            }
                            const auto& errors = db.gCnn()->errors();
                            // Without an error on the connection a fixed Spanish text stands in
                            // for the cause.
                            commitFailure = errors.empty()
                                                ? std::string("error al confirmar la transacción")
                                                : errors.item(0).description;
                            if (!errors.empty())
                                data::logEngineWords("CmdEliminar_Click", errors.item(0));
                        });
        // kept is forced false on a cancel or a commit failure, whatever catchAll returned.
        if (cancelled || !commitFailure.empty()) kept = false;
    }
    if (kept) {
        for (size_t i : deleted) {
            // Every sub-item from 1 through kLineId gets the mark, the amount cell included, and
            // locking stops the tick from changing.
            for (size_t c = 1; c <= kLineId; ++c)
                voucherLines.setCell(i, c, kDeletedMark);
            voucherLines.setLocked(i, true);
        }
    } else if (commitFailure.empty()) {
        // Rollback runs only when nothing was kept and the commit did not fail; after a failed
        // commit the transaction is left alone.
        skipOnError([&] { db.gCnn()->rollbackTrans(); });
    }
    // Refusals are shown once the transaction has been committed or rolled back; after a cancel
    // they are not shown.
    if (!cancelled)
        for (const std::string& text : refusals)
            currentOperator().messageBox(text, kOkOnly, "");
    return kept;
}

void VoucherViewer::showVoucherRemainder(Routine& routine) {
    // The picked voucher's row shows what is left of it.
    const auto sel = vouchers.selected();
    if (!sel) return;
    routine.step("showSale", [&] { showSale(*sel); });
    routine.step("showDifference", [&] { showDifference(*sel); });
}

void VoucherViewer::showSale(size_t row) {
    // IndiceColumna answers 0 when the column is missing, and writing there would replace the row
    // text, so 380 is raised instead.
    const size_t venta = static_cast<size_t>(IndiceColumna(kColVenta));
    if (venta < 1) throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no válido");
    // The sale cell shows the detail total that remains after the deletion, in plain regional form
    // and in bold.
    vouchers.setCell(row, venta, generalNumber(detailTotal));
    vouchers.setBold(row, venta, true);
}

void VoucherViewer::showDifference(size_t row) {
    const size_t dif = static_cast<size_t>(IndiceColumna(kColDif));
    if (dif < 1) throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no válido");
    // The difference cell uses the money format with the company's decimals, matching the
    // comparison label.
    vouchers.setCell(row, dif, FmtMoneda(generalNumber(difference), Variant(kDecimalsCompany), false, 0));
    vouchers.setBold(row, dif, true);
}

void VoucherViewer::ColumnClick(ReportList& list, int column) {
    // Clicks are ignored while busy because rows are then being added and read by position.
    if (busy_) return; // rows are being added and read by position
    list.columnClick(column);
}

int VoucherViewer::fieldByDataField(const std::string& dataField) const {
    std::vector<std::string> names;
    names.reserve(txtfields.size());
    // The search is by data field, so a field's position in txtfields can change without touching
    // its callers.
    for (const auto& f : txtfields)
        names.push_back(f.dataField);
    return findByDataField(names, dataField);
}

void VoucherViewer::fieldGotFocus(int index) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return;
    currentField_ = index;
    // The lookup is enabled only for fields with a non-blank tag.
    consultaEnabled_ = !outside::trim(txtfields[static_cast<size_t>(index)].tag).empty();
}

bool VoucherViewer::fieldMouseDown(int index, bool rightButton) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return false;
    currentField_ = index;
    // Any click makes the field current; the result only reports whether it was the right button.
    return rightButton;
}

bool VoucherViewer::fieldKeyDown(int index, int keyCode, bool shift) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return false;
    // Keys other than the exit key return false without validating the field.
    if (!isExitKey(keyCode, shift)) return false;
    return CampoValida(index, txtfields[static_cast<size_t>(index)]);
}

char32_t VoucherViewer::fieldKeyPress(int index, char32_t ch) const {
    // Escape passes before the field lookup, and characters for an index outside the fields pass
    // unchanged.
    if (ch == static_cast<char32_t>(kKeyEscape)) return ch;
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return ch;
    const FilterField& f = txtfields[static_cast<size_t>(index)];
    return filterTypedCharacter(f.dataField, f.tag, ch);
}

bool VoucherViewer::CampoValida(int /*index*/, const FilterField& /*field*/) {
    // None of the filter fields is checked: an empty one simply adds no condition to the query.
    fieldError_ = false;
    return true;
}

} // namespace ocnp::viewer

#pragma once
// The voucher viewer's logic, without any window: the voucher list and its load, the detail of the
// picked voucher, the comparison label, the deletion of ticked lines, the filter fields and their keys.
// The main window (ui/Frmocnp) shows this state and forwards the operator's events to it.
#include "base/Currency.h"
#include "base/Operator.h"
#include "data/client/Recordset.h"
#include "viewer/ReportList.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ocnp {
class Routine;
}

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::viewer {

struct DiscrepancyFilters;

// A filter field of the control array txtfields.
struct FilterField {
    std::string dataField;
    std::string tag; // the table its lookup lists; empty: no lookup
    int maxLength = 0;
    std::string text;
};

// The public texts of the date-range selector FhOcx1.
struct DateRangeTexts {
    std::string Fh_Desde;
    std::string Fh_Hasta;
};

enum class LabelColour { Initial, Red, Blue }; // light green until the first comparison

// The columns of the voucher list that the viewer reads back by header.
inline constexpr const char* kColTc = "TC";
inline constexpr const char* kColIdComprobante = "IdComprobante";
inline constexpr const char* kColLivaVenta = "LIVA_Venta";
inline constexpr const char* kColVenta = "Venta";
inline constexpr const char* kColDif = "Dif";

// Lower-list cells.
inline constexpr size_t kLineValorVenta = 5;
inline constexpr size_t kLineId = 7;
inline constexpr const char* kDeletedMark = ".";

// What the operator is told once the picked voucher's lines were read again after a deletion that did not
// go as asked: kMsgLineasReleidas + count + " línea(s) de este comprobante (Detalle: ...)" ...
inline constexpr const char* kMsgLineasReleidas = "La base de datos tiene ahora ";
// Before it, when the commit failed: the deletion may or may not have been recorded.
inline constexpr const char* kMsgConfirmacionIncierta =
    "No se supo si la base de datos grabó la eliminación: ";

// Icons of ImageList1, counted from 1.
inline constexpr int kVoucherIcon = 1;
inline constexpr int kLineIcon = 2;

class VoucherViewer {
public:
    // db: the connection the vouchers are read from and deleted through; it outlives the viewer.
    explicit VoucherViewer(data::DB_Dll& db);

    // ---- window state ----
    // The window's two lists (its controls vouchers and voucherLines).
    ReportList vouchers;
    ReportList voucherLines; // of the picked voucher, with ticks
    std::array<FilterField, 4> txtfields;
    DateRangeTexts FhOcx1;
    float threshold = 0.0f; // the difference a voucher must exceed to be listed
    std::string LblTotalDif = "...";
    std::string LblDif = "...";
    LabelColour LblDifColour = LabelColour::Initial;
    Currency bookTotal;   // LIVA_Venta of the picked voucher
    Currency detailTotal; // sum of the lines (after a pick: all; after a tick: the unticked ones)
    Currency difference;  // book minus detail
    Currency runningTotal;

    // ---- routines ----
    // Empties the voucher list and builds the columns of both lists (none yet for the voucher list).
    void Inicializa();
    // Runs the discrepancy query with the current filters and fills the voucher list and LblTotalDif.
    void CargarOC();
    // The columns of both lists: the voucher list's from the result set's fields, the lines' fixed ones.
    void Encolumnar();
    // The sub-item index of the voucher-list column with this header (ignoring case and blanks); 0 when
    // none has it.
    int IndiceColumna(const std::string& Columna) const;
    // Click on a voucher (voucherClicked): selects it and shows its lines and the comparison.
    void voucherClicked(size_t row);
    // Tick change of a line (lineChecked); false when refused (a deleted line keeps its tick).
    bool lineChecked(size_t row, bool checked);
    // Click on a line (lineClicked).
    void lineClicked(size_t row);
    void recalculando();
    void MostrarDif();
    // No comparison shown: the label as before the first one (a pick is under way, or none is made).
    void clearComparison();
    // "Eliminar Seleccionados". After a refused delete or a failed commit the lines are read again from the
    // database and the operator is told what it holds (kMsgLineasReleidas).
    void CmdEliminar_Click();
    // Header click on either list.
    void ColumnClick(ReportList& list, int column);

    // ---- filter fields ----
    int currentField() const { return currentField_; }
    // The lookup button (and F5) is available while the current field has a tag.
    bool consultaEnabled() const { return consultaEnabled_; }
    void fieldGotFocus(int index);
    // A mouse button pressed in a field: it becomes current; true when the field lookup is to run (right
    // button).
    bool fieldMouseDown(int index, bool rightButton);
    // A key down in a field: true when it ends the entry and the field is valid, so the key action
    // (navigation) is to run.
    bool fieldKeyDown(int index, int keyCode, bool shift);
    // A typed character: what the field receives, 0 when swallowed. Escape is left to the window.
    char32_t fieldKeyPress(int index, char32_t ch) const;
    bool CampoValida(int index, const FilterField& field);
    // Position of the filter field with this data field; -1 when none.
    int fieldByDataField(const std::string& dataField) const;

    // A load, a pick, a deletion or a field lookup is running. The events processed inside one (the
    // progress display's, a dialog's, those of a statement waiting for a lock) may ask for another: those
    // requests are refused, so that no routine runs inside itself and no list or result set changes under
    // the routine that is filling it.
    bool busy() const { return busy_; }
    // Runs a field lookup (the read of its rows and its dialog) as the viewer's own work, so that nothing
    // starts inside it while another program's lock holds its read up; refused while the viewer is busy.
    void runLookup(const std::function<void()>& lookup);
    // The last pick was cancelled by the operator: no voucher is picked and the lower list is empty.
    bool pickCancelled() const { return pickCancelled_; }

    // The result set of the last load (tests and the benchmark look at it).
    const data::RecordsetPtr& resultSet() const { return rs_; }

private:
    // The typed dates are dates (or empty); otherwise the operator is told and false is returned.
    bool datesReadable() const;
    // The steps of CargarOC. The filters as the discrepancy statement takes them, each read in a step of
    // the load's routine.
    DiscrepancyFilters readFilters(Routine& routine) const;
    // The result set's rows into the voucher list, their differences into runningTotal. False when the
    // operator cancelled: the display is closed and the rows read so far are sorted.
    bool readVoucherRows(Routine& routine, bool& cancelled);
    // The cells of the result set's current row: the first adds a row and makes it `current`, the others
    // go to `current` (kept from row to row).
    void readVoucherCells(Routine& routine, std::optional<size_t>& current);
    // No voucher picked: no lines, no comparison.
    void forgetPick();
    // Text of a sub-item of the selected voucher (index from IndiceColumna); throws when there is none.
    const std::string& selectedVoucherCell(int index) const;
    static bool isDeletedLine(const ListRow& row);
    // What a deletion leaves the list with: the lines it marked, nothing (cancelled, or left at an error
    // the operator chose to leave at), or lines the database may hold otherwise than the list shows (a
    // refused delete, a transaction the database ended, a commit that failed or whose answer was lost).
    enum class DeletionEnd { Marked, Unchanged, ReadAgain };
    // The deletion of CmdEliminar_Click.
    DeletionEnd deleteTickedLines(std::string& commitFailure);
    // The steps of deleteTickedLines, inside its transaction. Deletes each ticked line not deleted yet, in
    // the list's order: the lines deleted go to `deleted`, what the database said of a delete it refused to
    // `refusals`; stops when the operator cancels (`cancelled`) or the database ends the transaction
    // (`transactionLost`).
    void deleteEachTickedLine(Routine& routine, const std::function<bool()>& cancelledNow,
                              std::vector<size_t>& deleted, bool& cancelled, bool& transactionLost,
                              std::vector<std::string>& refusals);
    // Ends the transaction: commits and marks the lines deleted so far, or undoes them all; then shows the
    // refusals. True when the deletes were kept; a commit that failed leaves its reason in `commitFailure`.
    bool endDeletion(const std::function<bool()>& cancelledNow, const std::vector<size_t>& deleted,
                     bool& cancelled, bool transactionLost, const std::vector<std::string>& refusals,
                     std::string& commitFailure);
    // The picked voucher's row in the voucher list shows what is left of it: its sale and its difference.
    void showVoucherRemainder(Routine& routine);
    // The voucher's row at `row` shows, in bold, the detail's total (Venta) and the difference (Dif) as
    // the pick read them; raises the invalid-property error when the list has no such column.
    void showSale(size_t row);
    void showDifference(size_t row);
    // The picked voucher's lines and difference read again from the database, its row of the voucher list
    // given the figures read, and the operator told what the database now holds (after `commitFailure`,
    // when the commit failed).
    void readLinesAgain(const std::string& commitFailure);

    // Marks the viewer busy for its lifetime; false when it already was.
    class BusyScope;

    data::DB_Dll& db_;
    data::RecordsetPtr rs_;
    bool busy_ = false;
    bool pickCancelled_ = false;
    bool pickRead_ = false; // the last pick read the voucher's lines to their end
    int currentField_ = 0;
    bool consultaEnabled_ = false;
    bool fieldError_ = false;
};

} // namespace ocnp::viewer

#include "viewer/VoucherViewer.h"

#include "base/ProgressDisplay.h"
#include "base/Steps.h"
#include "data/dbdll/DB_Dll.h"
#include "outside/Utility.h"
#include "viewer/DiscrepancyQuery.h"
#include "viewer/KeyboardService.h"
#include "viewer/MoneyFormat.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ocnp::viewer {

namespace {

constexpr long kErrObjectNotSet = 91;
constexpr long kErrInvalidUseOfNull = 94;
constexpr long kErrTypeMismatch = 13;
constexpr long kErrOverflow = 6;
constexpr long kErrInvalidProperty = 380;

// A routine's steps under one error handler: the handler's answer runs the step again, goes on with the
// next one, or leaves the routine (the call then returns false).
template <class Handler> class StepRunner {
public:
    explicit StepRunner(Handler h) : onError_(std::move(h)) {}
    template <class Step> bool operator()(Step&& step) { return runStep(std::forward<Step>(step), onError_); }

private:
    Handler onError_;
};

// Runs a step whose errors are ignored; true when it ran to its end.
template <class Step> bool ignoringErrors(Step&& step) {
    try {
        step();
        return true;
    } catch (const ProcessEnded&) {
        throw;
    } catch (...) {
        return false;
    }
}

bool isMoneyType(int adoType) {
    // The list-membership test over the number types the list shows through the money format.
    static const std::vector<Variant> kMoneyTypes = {Variant(3), Variant(5), Variant(6), Variant(131),
                                                     Variant(3)};
    return outside::inList(Variant(adoType), kMoneyTypes);
}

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

std::string moneyCell(const Variant& value) {
    return outside::padToWidth(
        FmtMoneda(regionalText(outside::nullSafe(value)), Variant(kDecimalsCompany), false, 0), 15);
}

// A cell's text read as a 32-bit whole number, as the suite's conversion reads it.
long toWholeNumber(const std::string& text) {
    const std::string t = outside::trim(text);
    const Regional& r = Regional::current();
    bool digits = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (!((c == '-' || c == '+') && i == 0) && c != r.decimalSep && c != r.groupSep)
            throw RaisedError(kErrTypeMismatch, "No coinciden los tipos");
    }
    if (!digits) throw RaisedError(kErrTypeMismatch, "No coinciden los tipos");
    const double v = std::nearbyint(outside::textToNumber(t, r));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw RaisedError(kErrOverflow, "Desbordamiento");
    return static_cast<long>(v);
}

} // namespace

class VoucherViewer::BusyScope {
public:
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
    txtfields[0] = {"TC", "V_TA_CPTE", 4, ""};
    txtfields[1] = {"SUCURSAL", "", 4, ""};
    txtfields[2] = {"NUMERO", "", 8, ""};
    txtfields[3] = {"LETRA", "", 1, ""};
}

void VoucherViewer::Inicializa() {
    ignoringErrors([&] { ListView1.clearRows(); });
    ignoringErrors([&] { Encolumnar(); });
}

void VoucherViewer::Encolumnar() {
    ignoringErrors([&] { ListView1.clearColumns(); });
    if (rs_ && rs_->state() != data::kStateClosed) {
        const size_t count = rs_->fieldCount();
        for (size_t i = 0; i < count; ++i) {
            ignoringErrors([&] {
                data::Field f = rs_->field(i);
                const std::string name = f.name();
                const int type = f.type();
                int width = 0;
                const SortAs sortAs = sortKindOf(type);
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
                    width = static_cast<int>(f.actualSize()); // the current record's; fails with no record
                ListView1.addColumn(name, width, sortAs);
            });
        }
    }
    ignoringErrors([&] { ListView2.clearColumns(); });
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
    for (const auto& c : kLineColumns)
        ignoringErrors([&] { ListView2.addColumn(c.header, c.width, c.sortAs); });
}

int VoucherViewer::IndiceColumna(const std::string& Columna) const {
    const std::string wanted = outside::trim(Columna);
    const auto& cols = ListView1.columns();
    for (size_t i = 0; i < cols.size(); ++i)
        if (outside::equalsIgnoreCase(outside::trim(cols[i].header), wanted)) return static_cast<int>(i);
    return 0;
}

void VoucherViewer::CargarOC() {
    const BusyScope busy(*this);
    if (!busy.entered()) return; // asked for from inside a load or a deletion
    Dll_Display& display = progressDisplay();
    bool cancelled = false;
    StepRunner run([&](const ErrorInfo& e) {
        display.CartelCerrar();
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, "Cargar Clientes"));
    });

    if (!run([&] { display.CartelInicio("Cargando", true); })) return;
    if (!run([&] {
            bool ignored = false;
            display.CartelMostrar(ignored);
        }))
        return;
    if (!run([&] { ListView1.clearRows(); })) return;
    if (!run([&] { ListView2.clearRows(); })) return;

    DiscrepancyFilters filters;
    if (!run([&] { filters.desde = outside::trim(FhOcx1.Fh_Desde); })) return;
    if (!run([&] { filters.hasta = outside::trim(FhOcx1.Fh_Hasta); })) return;
    auto filterText = [this](const char* dataField) -> std::string {
        const int i = fieldByDataField(dataField);
        if (i < 0)
            throw RaisedError(kErrInvalidProperty, "No se encuentra el campo " + std::string(dataField));
        return outside::trim(txtfields[static_cast<size_t>(i)].text);
    };
    if (!run([&] { filters.sucursal = filterText("SUCURSAL"); })) return;
    if (!run([&] { filters.letra = filterText("LETRA"); })) return;
    if (!run([&] { filters.numero = filterText("NUMERO"); })) return;
    if (!run([&] { filters.tc = txtfields[0].text; })) return;

    std::string sql;
    if (!run([&] { sql = discrepancyStatement(filters, threshold); })) return;
    if (!run([&] { runningTotal = Currency(); })) return;
    if (!run([&] { db_.AbrirRecordset(sql, rs_); })) return;
    if (!run([&] { display.CartelMostrar(cancelled, Variant("Cargando Comprobantes")); })) return;
    if (cancelled) {
        // Cancelled while the statement ran (or waited for a lock): nothing was read.
        display.CartelCerrar();
        return;
    }
    if (!run([&] { Encolumnar(); })) return;

    bool empty = false;
    if (!run([&] {
            if (!rs_) throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
            empty = rs_->bof();
        }))
        return;

    if (!empty) {
        std::optional<size_t> current;
        for (;;) {
            bool atEnd = true;
            // A failing end test that the operator passes over ends the loop instead of spinning in it.
            if (!run([&] { atEnd = rs_->eof(); })) return;
            if (atEnd) break;
            if (!run([&] {
                    display.CartelMostrar(cancelled, Variant("Cargando Comprobantes"),
                                          outside::nullSafe(rs_->field("TC").value()),
                                          outside::nullSafe(rs_->field(kColIdComprobante).value()));
                }))
                return;
            if (cancelled) {
                display.CartelCerrar();
                ListView1.sortNow();
                return;
            }
            const size_t fields = rs_->fieldCount();
            for (size_t i = 0; i < fields; ++i) {
                if (!run([&] {
                        data::Field f = rs_->field(i);
                        if (i == 0) {
                            current = ListView1.addRow(regionalText(f.value()), kVoucherIcon);
                            return;
                        }
                        if (!current)
                            throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
                        if (isMoneyType(f.type()))
                            ListView1.setCell(*current, i, moneyCell(f.value()));
                        else
                            ListView1.setCell(*current, i, regionalText(outside::nullSafe(f.value())));
                    }))
                    return;
            }
            if (!run([&] {
                    const Variant dif = rs_->field(kColDif).value();
                    if (dif.isNull()) throw RaisedError(kErrInvalidUseOfNull, "Uso no válido de Null");
                    runningTotal += outside::valueToCurrency(dif);
                }))
                return;
            if (!run([&] { rs_->moveNext(); })) return;
        }
    }

    if (!run([&] { display.CartelCerrar(); })) return;
    ListView1.sortNow();
    run([&] { LblTotalDif = "Total Dif. " + generalNumber(runningTotal); });
}

const std::string& VoucherViewer::selectedVoucherCell(int index) const {
    const auto sel = ListView1.selected();
    if (!sel) throw RaisedError(kErrObjectNotSet, "Variable de objeto no establecida");
    if (index < 1 || static_cast<size_t>(index) >= ListView1.columns().size() + 1)
        throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no valido");
    return ListView1.cell(*sel, static_cast<size_t>(index));
}

void VoucherViewer::ListView1_ItemClick(size_t row) {
    const BusyScope busy(*this);
    if (!busy.entered()) return; // the lists belong to the load or deletion under way
    ListView1.select(row);
    std::string tc, id;
    ignoringErrors([&] { ListView2.clearRows(); });
    ignoringErrors([&] { tc = selectedVoucherCell(IndiceColumna(kColTc)); });
    ignoringErrors([&] { id = selectedVoucherCell(IndiceColumna(kColIdComprobante)); });
    ignoringErrors(
        [&] { bookTotal = outside::textToCurrency(selectedVoucherCell(IndiceColumna(kColLivaVenta))); });
    detailTotal = Currency();

    data::RecordsetPtr lines;
    ignoringErrors([&] { db_.AbrirRecordset(detailStatement(tc, id), lines); });
    bool empty = true;
    ignoringErrors([&] { empty = lines->bof(); });
    if (!empty) {
        for (;;) {
            bool atEnd = true;
            ignoringErrors([&] { atEnd = lines->eof(); });
            if (atEnd) break;
            std::optional<size_t> current;
            auto text = [&](const char* name) {
                return regionalText(outside::nullSafe(lines->field(name).value()));
            };
            ignoringErrors([&] { current = ListView2.addRow(text("TC"), kLineIcon); });
            if (current) {
                ignoringErrors([&] { ListView2.setCell(*current, 1, text(kColIdComprobante)); });
                ignoringErrors([&] { ListView2.setCell(*current, 2, outside::trim(text("Articulo"))); });
                ignoringErrors([&] { ListView2.setCell(*current, 3, text("Descripcion")); });
                ignoringErrors([&] { ListView2.setCell(*current, 4, text("Cantidad")); });
                ignoringErrors([&] { ListView2.setCell(*current, kLineValorVenta, text("ValorVenta")); });
                ignoringErrors([&] { ListView2.setCell(*current, 6, text("Secuencia")); });
                ignoringErrors([&] { ListView2.setCell(*current, kLineId, text("Id")); });
            }
            ignoringErrors([&] {
                const Variant v = lines->field("ValorVenta").value();
                if (v.isNull()) throw RaisedError(kErrInvalidUseOfNull, "Uso no válido de Null");
                detailTotal += outside::valueToCurrency(v);
            });
            // A line that cannot be passed would hold the pick for ever.
            if (!ignoringErrors([&] { lines->moveNext(); })) break;
        }
    }
    ignoringErrors([&] { db_.CierraRecordset(lines); });
    ListView2.sortNow();
    ignoringErrors([&] { MostrarDif(); });
}

bool VoucherViewer::isDeletedLine(const ListRow& row) {
    return row.locked || (row.cells.size() > kLineValorVenta && row.cells[kLineValorVenta] == kDeletedMark);
}

bool VoucherViewer::ListView2_ItemCheck(size_t row, bool checked) {
    if (busy_) return false;
    if (row >= ListView2.rowCount() || isDeletedLine(ListView2.row(row))) return false;
    if (!ListView2.setChecked(row, checked)) return false;
    recalculando();
    return true;
}

void VoucherViewer::ListView2_ItemClick(size_t row) {
    if (row < ListView2.rowCount()) ListView2.select(row);
    recalculando();
}

void VoucherViewer::recalculando() {
    detailTotal = Currency();
    for (const ListRow& row : ListView2.rows()) {
        // Deleted lines are gone from the voucher whatever their tick says.
        if (row.checked || isDeletedLine(row)) continue;
        const std::string& amount =
            row.cells.size() > kLineValorVenta ? row.cells[kLineValorVenta] : std::string();
        detailTotal += outside::textToCurrency(amount);
    }
    MostrarDif();
}

void VoucherViewer::MostrarDif() {
    difference = bookTotal - detailTotal;
    LblDif = "Libro IVA: " + generalNumber(bookTotal) + " Detalle: " + generalNumber(detailTotal) + "  Dif " +
             FmtMoneda(generalNumber(difference), Variant(kDecimalsCompany), false, 0);
    LblDifColour = difference.rounded(2) != Currency() ? LabelColour::Red : LabelColour::Blue;
}

void VoucherViewer::CmdEliminar_Click() {
    const BusyScope busy(*this);
    if (!busy.entered()) return;
    StepRunner run([](const ErrorInfo& e) {
        return stepAnswerFor(outside::errorDialog(e, kAbortRetryIgnore | kCritical, ""));
    });
    const size_t count = ListView2.rowCount();
    for (size_t i = 0; i < count && i < ListView2.rowCount(); ++i) {
        const ListRow& row = ListView2.row(i);
        if (!row.checked || isDeletedLine(row)) continue;
        long id = 0;
        bool haveId = false;
        if (!run([&] {
                id = toWholeNumber(ListView2.cell(i, kLineId));
                haveId = true;
            }))
            return;
        if (!haveId) continue;
        bool refused = false;
        if (!run([&] {
                auto& db = db_;
                std::string sql = deleteLineStatement(id);
                long affected = 0;
                db.EjecutaConsultaSQL(sql, affected);
                const auto& errors = db.gCnn()->errors();
                if (!errors.empty()) {
                    refused = true;
                    currentOperator().messageBox(errors.item(0).description, kOkOnly, "");
                }
            }))
            return;
        if (refused) continue;
        if (!run([&] {
                for (size_t c = 1; c <= kLineId; ++c)
                    ListView2.setCell(i, c, kDeletedMark);
                ListView2.setLocked(i, true);
            }))
            return;
    }

    // The picked voucher's row shows what is left of it.
    const auto sel = ListView1.selected();
    if (!sel) return;
    if (!run([&] {
            const size_t venta = static_cast<size_t>(IndiceColumna(kColVenta));
            if (venta < 1) throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no valido");
            ListView1.setCell(*sel, venta, generalNumber(detailTotal));
            ListView1.setBold(*sel, venta, true);
        }))
        return;
    run([&] {
        const size_t dif = static_cast<size_t>(IndiceColumna(kColDif));
        if (dif < 1) throw RaisedError(kErrInvalidProperty, "Valor de la propiedad no valido");
        ListView1.setBold(*sel, dif, true);
        ListView1.setCell(*sel, dif,
                          FmtMoneda(generalNumber(difference), Variant(kDecimalsCompany), false, 0));
    });
}

void VoucherViewer::ColumnClick(ReportList& list, int column) {
    if (busy_) return; // rows are being added and read by position
    list.columnClick(column);
}

int VoucherViewer::fieldByDataField(const std::string& dataField) const {
    std::vector<std::string> names;
    names.reserve(txtfields.size());
    for (const auto& f : txtfields)
        names.push_back(f.dataField);
    return findByDataField(names, dataField);
}

void VoucherViewer::fieldGotFocus(int index) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return;
    currentField_ = index;
    consultaEnabled_ = !outside::trim(txtfields[static_cast<size_t>(index)].tag).empty();
}

bool VoucherViewer::fieldMouseDown(int index, bool rightButton) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return false;
    currentField_ = index;
    return rightButton;
}

bool VoucherViewer::fieldKeyDown(int index, int keyCode, bool shift) {
    if (index < 0 || index >= static_cast<int>(txtfields.size())) return false;
    if (!isExitKey(keyCode, shift)) return false;
    return CampoValida(index, txtfields[static_cast<size_t>(index)]);
}

char32_t VoucherViewer::fieldKeyPress(int index, char32_t ch) const {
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

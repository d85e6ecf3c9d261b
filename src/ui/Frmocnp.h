#pragma once
// The main window, "Visor de Comprobantes": the date range and the four filter fields, the voucher list
// and the lines of the picked voucher, the comparison label and the deletion of ticked lines. The
// viewer's rules live in viewer::VoucherViewer; this window shows its state and hands it the operator's
// events. Keys of its own: Esc leaves, F5 runs "Consulta" while that button is enabled (in a date field it
// opens the calendar), Enter presses the focused button, Space ticks the current line.
#include "lookup/FieldLookup.h"
#include "viewer/VoucherViewer.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QModelIndex;
class QLineEdit;
class QTreeView;

namespace ocnp::ui {

class FhOcx;
class VoucherListModel;

class Frmocnp : public QMainWindow {
    Q_OBJECT

public:
    // db: the connection the voucher viewer works on.
    explicit Frmocnp(data::DB_Dll& db, QWidget* parent = nullptr);
    ~Frmocnp() override;

    // The exit routine, run once when the window unloads (Esc, "Salir" or closing it).
    std::function<void()> onUnload;
    // What "Consulta" does; without it, the field lookup of the current filter field (ConsultarCampo).
    std::function<void()> onConsulta;

    // The window's own part of the load: the application icon, the caption and the viewer's start.
    void load();
    // The export stopped on this error; the window stays open and says so in its status line.
    void setExportError(const std::string& description);

    // The field lookup of the current filter field.
    void ConsultarCampo();
    // Places the text into filter field `index` as if typed there.
    void setFieldText(int index, const std::string& text);
    // The date selector on filter field `index`: the chosen day goes into the field as dd/mm/yyyy.
    void pickDate(int index);
    // The date selector on a date field (the filter fields' FECHA kind and the range's two dates).
    void pickDateInto(QLineEdit* field);
    // The field's Enter handling, as if the operator had pressed it.
    void pressEnter(int index);

    viewer::VoucherViewer& viewer() { return viewer_; }
    QToolButton* cmdConsulta() const { return cmdConsulta_; }
    QPushButton* cmdSalir() const { return CmdCancelar_; }
    QPushButton* cmdRefresh() const { return CmdRefresh_; }
    QPushButton* cmdEliminar() const { return CmdEliminar_; }
    QLineEdit* txtfields(int index) const { return txtfields_.at(static_cast<size_t>(index)); }
    FhOcx* fhOcx1() const { return FhOcx1_; }
    QTreeView* vouchersView() const { return vouchersView_; }
    QTreeView* linesView() const { return linesView_; }
    QLabel* lblTotalDif() const { return LblTotalDif_; }
    QLabel* lblDif() const { return LblDif_; }

protected:
    // Sees the keys of every control of this window before the control does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class LookupFields;

    void buildControls();
    // The steps of buildControls, in its order: the dates, the filter fields and the buttons above; the
    // voucher list; the comparison labels and "Eliminar Seleccionados"; the lines' list; sorting on a
    // column's header; the layout; the tab order.
    void buildFilterBar(QWidget* area);
    void buildVoucherList(QWidget* area, const QList<QIcon>& images);
    void buildComparisonRow(QWidget* area);
    void buildLineList(QWidget* area, const QList<QIcon>& images);
    void connectColumnSorting();
    void layOutControls(QWidget* area);
    void orderTabs();
    // Sizes the fixed controls for the current font.
    void fitControls();
    int fieldIndexOf(QObject* o) const;
    bool fieldEvent(int index, QEvent* event);
    void navigateFrom(int index, bool backwards);
    void applyColumnWidths(QTreeView* view);
    // The voucher list's name column takes the width the others leave.
    void fitNameColumn();
    void showLabels();
    void runConsulta();
    void CargarOC();
    void pressProgressCancel();
    // A close asked for during a load or a deletion happens when it has ended.
    void closeIfPending();
    // Picks the voucher of this row of the upper list unless it is the one picked already.
    void pickVoucher(const QModelIndex& index);
    // The pick and the marked row are the current row's (after a pick, once the view is done with the
    // event that started it).
    void followCurrentRow();
    void CmdEliminar();
    // Runs an event's work; an error that escapes it is shown instead of ending the event loop.
    void guarded(const char* routine, const std::function<void()>& work);

    viewer::VoucherViewer viewer_;
    std::unique_ptr<LookupFields> lookupFields_;
    FhOcx* FhOcx1_ = nullptr;
    QLabel* Label9_ = nullptr;
    std::array<QLineEdit*, 4> txtfields_{};
    QPushButton* CmdRefresh_ = nullptr;
    QToolButton* cmdConsulta_ = nullptr;
    QPushButton* CmdCancelar_ = nullptr;
    QTreeView* vouchersView_ = nullptr;
    QTreeView* linesView_ = nullptr;
    VoucherListModel* vouchersModel_ = nullptr;
    VoucherListModel* linesModel_ = nullptr;
    QLabel* LblTotalDif_ = nullptr;
    QPushButton* CmdEliminar_ = nullptr;
    QLabel* LblDif_ = nullptr;
    bool unloaded_ = false;
    bool unloading_ = false; // the exit routine is running
    bool closePending_ = false;
};

} // namespace ocnp::ui

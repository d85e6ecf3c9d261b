#include "ui/Frmocnp.h"

#include "base/Process.h"
#include "base/ProgressDisplay.h"
#include "base/Steps.h"
#include "outside/Utility.h"
#include "ui/AppIcon.h"
#include "ui/FhOcx.h"
#include "ui/Lbf_CtrlDisplay.h"
#include "ui/VoucherListModel.h"
#include "ui/WindowHelpers.h"
#include "viewer/KeyboardService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLocale>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace ocnp::ui {

namespace {

QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QLabel* colouredLabel(QWidget* parent, const char* name, const QString& background) {
    auto* l = new QLabel(QStringLiteral("..."), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAutoFillBackground(true);
    QFont f(QStringLiteral("Calibri"));
    f.setPointSize(10);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: %1; }").arg(background));
    return l;
}

QTreeView* reportView(QWidget* parent, const char* name) {
    auto* v = new QTreeView(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->header()->setSectionsClickable(true);
    v->header()->setSectionsMovable(false);
    v->header()->setStretchLastSection(false);
    v->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return v;
}

const char* labelColour(viewer::LabelColour c) {
    switch (c) {
    case viewer::LabelColour::Red:
        return "rgb(255, 0, 0)";
    case viewer::LabelColour::Blue:
        return "rgb(0, 0, 255)";
    default:
        return "rgb(128, 255, 128)";
    }
}

} // namespace

// What the field lookup needs of the window's filter fields.
class Frmocnp::LookupFields : public lookup::FilterFields {
public:
    explicit LookupFields(Frmocnp& w) : w_(w) {}
    int currentField() const override { return w_.viewer_.currentField(); }
    std::string tag(int index) const override { return field(index).tag; }
    std::string text(int index) const override { return field(index).text; }
    void setText(int index, const std::string& text) override { w_.setFieldText(index, text); }
    int findByDataField(const std::string& name) const override { return w_.viewer_.fieldByDataField(name); }
    void pressEnter(int index) override { w_.pressEnter(index); }
    void pickDate(int index) override { w_.pickDate(index); }

private:
    const viewer::FilterField& field(int index) const {
        return w_.viewer_.txtfields.at(static_cast<size_t>(index));
    }
    Frmocnp& w_;
};

Frmocnp::Frmocnp(data::DB_Dll& db, QWidget* parent)
    : QMainWindow(parent), viewer_(db), lookupFields_(std::make_unique<LookupFields>(*this)) {
    setObjectName(QStringLiteral("Frmocnp"));
    // The design caption; the load puts the viewer's own.
    setWindowTitle(QStringLiteral("Obtiene Ordenes de Compra"));
    setWindowIcon(applicationIcon());
    buildControls();
    qApp->installEventFilter(this);
}

Frmocnp::~Frmocnp() {
    if (qApp) qApp->removeEventFilter(this);
    // The models show lists of the viewer, which goes before the child widgets do.
    vouchersView_->setModel(nullptr);
    linesView_->setModel(nullptr);
    delete vouchersModel_;
    delete linesModel_;
    vouchersModel_ = linesModel_ = nullptr;
}

void Frmocnp::buildControls() {
    // The suite's forms use a small font; the design sizes are made for it.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("viewerArea"));
    setCentralWidget(area);
    // The design size to start with; the layout lets the window grow and shrink from there.
    resize(twips(14070), twips(8235) + statusBar()->sizeHint().height());

    buildFilterBar(area);
    const QList<QIcon> images = {style()->standardIcon(QStyle::SP_FileIcon),
                                 style()->standardIcon(QStyle::SP_FileDialogDetailedView)};
    buildVoucherList(area, images);
    buildComparisonRow(area);
    buildLineList(area, images);
    connectColumnSorting();
    layOutControls(area);
    fitControls();
    orderTabs();
}

void Frmocnp::buildFilterBar(QWidget* area) {
    FhOcx1_ = new FhOcx(area);
    FhOcx1_->setObjectName(QStringLiteral("FhOcx1"));

    Label9_ = new QLabel(QStringLiteral("Comprobante"), area);
    Label9_->setObjectName(QStringLiteral("Label9"));
    Label9_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    for (size_t i = 0; i < txtfields_.size(); ++i) {
        const viewer::FilterField& f = viewer_.txtfields[i];
        auto* e = new QLineEdit(area);
        e->setObjectName(QStringLiteral("txtfields%1").arg(i));
        e->setMaxLength(f.maxLength);
        e->setProperty("DataField", qtext(f.dataField));
        e->setProperty("Tag", qtext(f.tag));
        e->setContextMenuPolicy(Qt::NoContextMenu); // the right button runs the lookup
        connect(e, &QLineEdit::textChanged, this,
                [this, i](const QString& t) { viewer_.txtfields[i].text = toUtf8(t); });
        txtfields_[i] = e;
    }

    CmdRefresh_ = new QPushButton(QStringLiteral("[F9]  &Cargar >>>"), area);
    CmdRefresh_->setObjectName(QStringLiteral("CmdRefresh"));
    connect(CmdRefresh_, &QPushButton::clicked, this,
            [this] { guarded("Cargar Clientes", [this] { CargarOC(); }); });

    // A button with a picture above its caption.
    cmdConsulta_ = new QToolButton(area);
    cmdConsulta_->setText(QStringLiteral("Consulta"));
    cmdConsulta_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    cmdConsulta_->setObjectName(QStringLiteral("cmdConsulta"));
    cmdConsulta_->setToolTip(QStringLiteral("[F5] Consultar"));
    cmdConsulta_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    cmdConsulta_->setEnabled(false);
    connect(cmdConsulta_, &QToolButton::clicked, this, [this] { runConsulta(); });

    CmdCancelar_ = new QPushButton(QStringLiteral("Salir"), area);
    CmdCancelar_->setObjectName(QStringLiteral("CmdCancelar"));
    connect(CmdCancelar_, &QPushButton::clicked, this, [this] { close(); });
}

void Frmocnp::buildVoucherList(QWidget* area, const QList<QIcon>& images) {
    vouchersView_ = reportView(area, "ListView1");
    vouchersModel_ = new VoucherListModel(viewer_.vouchers, false, this);
    vouchersModel_->setImages(images);
    vouchersView_->setModel(vouchersModel_);
    connect(vouchersModel_, &QAbstractItemModel::modelReset, this,
            [this] { applyColumnWidths(vouchersView_); });
    // The voucher picked is always the highlighted one, whatever moved the highlight: the mouse, the
    // arrow, Home/End and page keys, type-ahead, or a sort that carried the picked row elsewhere.
    connect(vouchersView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { pickVoucher(current); });
    connect(vouchersView_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { pickVoucher(i); });
}

void Frmocnp::buildComparisonRow(QWidget* area) {
    LblTotalDif_ = colouredLabel(area, "LblTotalDif", QStringLiteral("rgb(0, 0, 255)"));

    CmdEliminar_ = new QPushButton(QStringLiteral("Eliminar Seleccionados"), area);
    CmdEliminar_->setObjectName(QStringLiteral("CmdEliminar"));
    connect(CmdEliminar_, &QPushButton::clicked, this,
            [this] { guarded("CmdEliminar", [this] { CmdEliminar(); }); });

    LblDif_ = colouredLabel(area, "LblDif", QString::fromLatin1(labelColour(viewer::LabelColour::Initial)));
}

void Frmocnp::buildLineList(QWidget* area, const QList<QIcon>& images) {
    linesView_ = reportView(area, "ListView2");
    linesModel_ = new VoucherListModel(viewer_.voucherLines, true, this);
    linesModel_->setImages(images);
    linesModel_->setTick = [this](size_t row, bool checked) {
        bool accepted = false;
        guarded("ListView2_ItemCheck", [&] { accepted = viewer_.lineChecked(row, checked); });
        showLabels();
        return accepted;
    };
    linesView_->setModel(linesModel_);
    connect(linesModel_, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(linesView_); });
    connect(linesView_, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        guarded("ListView2_ItemClick", [this, i] {
            viewer_.lineClicked(static_cast<size_t>(i.row()));
            showLabels();
        });
    });
}

void Frmocnp::connectColumnSorting() {
    for (QTreeView* view : {vouchersView_, linesView_}) {
        connect(view->header(), &QHeaderView::sectionClicked, this, [this, view](int column) {
            if (viewer_.busy()) return;
            auto* model = view == vouchersView_ ? vouchersModel_ : linesModel_;
            viewer_.ColumnClick(model->list(), column);
            view->header()->setSortIndicatorShown(true);
            view->header()->setSortIndicator(column, model->list().descending() ? Qt::DescendingOrder
                                                                                : Qt::AscendingOrder);
            if (auto sel = model->list().selected())
                view->setCurrentIndex(model->index(static_cast<int>(*sel), 0));
        });
    }
}

void Frmocnp::layOutControls(QWidget* area) {
    // The top bar and the buttons keep their size; the two lists share the rest of the window.
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(FhOcx1_, 0, Qt::AlignTop);
    // "Comprobante" heads its four fields from above, so that the bar fits a window 800 pixels wide.
    auto* voucher = new QVBoxLayout;
    voucher->setSpacing(1);
    voucher->addWidget(Label9_, 0, Qt::AlignLeft);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(2);
    for (QLineEdit* e : txtfields_)
        fields->addWidget(e);
    voucher->addLayout(fields);
    voucher->addStretch(1);
    top->addSpacing(4);
    top->addLayout(voucher);
    top->addStretch(1);
    top->addWidget(CmdRefresh_, 0, Qt::AlignTop);
    top->addWidget(cmdConsulta_, 0, Qt::AlignTop);
    top->addWidget(CmdCancelar_, 0, Qt::AlignTop);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(twips(120));
    middle->addSpacing(twips(720));
    middle->addWidget(LblDif_, 1, Qt::AlignVCenter);
    middle->addWidget(LblTotalDif_, 0, Qt::AlignVCenter);
    middle->addWidget(CmdEliminar_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(twips(90), twips(60), twips(90), twips(60));
    column->setSpacing(twips(90));
    column->addLayout(top);
    column->addWidget(vouchersView_, 1);
    column->addLayout(middle);
    column->addWidget(linesView_, 1);
}

void Frmocnp::orderTabs() {
    // Tab order: the dates, the four filter fields, then the buttons and the lists.
    QWidget* order[] = {FhOcx1_,      txtfields_[0], txtfields_[1], txtfields_[2], txtfields_[3], CmdRefresh_,
                        cmdConsulta_, CmdCancelar_,  vouchersView_, CmdEliminar_,  linesView_};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void Frmocnp::fitControls() {
    // Buttons at least their design size; every control as large as its text needs in the current font.
    // A button's room: its caption (and picture) with the style's margins, not the style's least width.
    auto fixTo = [](QAbstractButton* b, int width, int height) {
        const QFontMetrics fm(b->font());
        QString caption = b->text();
        caption.remove(QLatin1Char('&'));
        const int text = fm.horizontalAdvance(caption) + 2 * fm.horizontalAdvance(QLatin1Char('x')) + 8;
        const QSize hint = b->sizeHint();
        b->setFixedSize(std::max(twips(width), std::min(hint.width(), text)),
                        std::max(twips(height), hint.height()));
    };
    fixTo(CmdRefresh_, 1455, 735);
    fixTo(cmdConsulta_, 780, 675);
    fixTo(CmdCancelar_, 855, 675);
    fixTo(CmdEliminar_, 3015, 375);
    Label9_->setFixedSize(Label9_->sizeHint());
    for (size_t i = 0; i < txtfields_.size(); ++i) {
        QLineEdit* e = txtfields_[i];
        const QFontMetrics fm(e->font());
        // Room for the longest entry: letters for the type code and the letter, digits otherwise.
        const QChar widest =
            viewer_.txtfields[i].dataField == "SUCURSAL" || viewer_.txtfields[i].dataField == "NUMERO"
                ? QLatin1Char('0')
                : QLatin1Char('N');
        const int text = fm.horizontalAdvance(QString(e->maxLength(), widest)) +
                         2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
        e->setFixedSize(text, std::max(twips(285), e->sizeHint().height()));
    }
    for (QLabel* l : {LblDif_, LblTotalDif_}) {
        l->setFixedHeight(std::max(twips(255), l->sizeHint().height()));
        l->setMinimumWidth(l == LblTotalDif_ ? twips(2295) : twips(1500));
    }
    for (QTreeView* v : {vouchersView_, linesView_})
        v->setMinimumHeight(v->fontMetrics().height() * 5);
}

void Frmocnp::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange && CmdRefresh_) fitControls();
}

void Frmocnp::load() {
    AsignaIconoVentana(*this);
    setWindowTitle(QStringLiteral("Visor de Comprobantes"));
    fitIntoScreen(*this);
    guarded("Inicializa", [this] {
        viewer_.Inicializa();
        showLabels();
    });
    // The operator starts with the from date, its text selected and its caret showing.
    FhOcx1_->txtFechas(0)->setFocus(Qt::TabFocusReason);
}

void Frmocnp::setExportError(const std::string& description) {
    statusBar()->showMessage(displayText(description));
}

void Frmocnp::guarded(const char* routine, const std::function<void()>& work) {
    catchAll([&] { work(); }, [&] { outside::errorDialog(currentError(), kOkOnly | kCritical, routine); });
}

void Frmocnp::pressProgressCancel() {
    ProgressWindow* w = progressDisplay().window();
    if (auto* shown = dynamic_cast<Lbf_CtrlDisplay*>(w))
        shown->cancelButton()->click();
    else if (auto* headless = dynamic_cast<HeadlessProgressWindow*>(w))
        headless->pressCancel();
    else
        StatementWatch::cancelCurrent(); // a pick or a deletion whose display has not opened yet
}

void Frmocnp::closeIfPending() {
    if (!closePending_) return;
    closePending_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void Frmocnp::CargarOC() {
    if (viewer_.busy()) {
        QApplication::beep(); // a load or a deletion is running: one at a time
        return;
    }
    // The fields as they stand, typed text not yet committed by Enter or by leaving the field included.
    FhOcx1_->takeTypedDates();
    for (size_t i = 0; i < txtfields_.size(); ++i)
        viewer_.txtfields[i].text = toUtf8(txtfields_[i]->text());
    viewer_.FhOcx1.Fh_Desde = FhOcx1_->Fh_Desde();
    viewer_.FhOcx1.Fh_Hasta = FhOcx1_->Fh_Hasta();
    viewer_.CargarOC();
    vouchersModel_->announcePendingRows();
    linesModel_->announcePendingRows();
    applyColumnWidths(vouchersView_); // measured on the rows now in
    showLabels();
    // A row highlighted while the load ran gets its pick now.
    pickVoucher(vouchersView_->currentIndex());
    closeIfPending();
}

void Frmocnp::pickVoucher(const QModelIndex& index) {
    if (!index.isValid() || viewer_.busy()) return;
    auto row = static_cast<size_t>(index.row());
    bool ran = false;
    for (;;) {
        if (viewer_.vouchers.isSelected(row)) break; // already its lines (and their ticks) below
        // The row being read shows highlighted while its statement waits (the view would mark it only
        // once the pick returns).
        const QModelIndex picked = vouchersModel_->index(static_cast<int>(row), 0);
        if (!vouchersView_->selectionModel()->isRowSelected(picked.row(), QModelIndex()))
            vouchersView_->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        // While its lines are read (a lock may hold them up) the label shows no other voucher's figures.
        viewer_.clearComparison();
        showLabels();
        guarded("ListView1_ItemClick", [this, row] {
            viewer_.voucherClicked(row);
            linesModel_->announcePendingRows();
            showLabels();
        });
        ran = true;
        if (viewer_.pickCancelled() || closePending_) break;
        // The highlight moved while the lines were read (a statement held up by a lock lets the keys
        // run): the lines follow it.
        const QModelIndex now = vouchersView_->currentIndex();
        if (!now.isValid() || static_cast<size_t>(now.row()) == row) break;
        row = static_cast<size_t>(now.row());
    }
    // A mouse press that started the pick marks its row once the pick returns, after whatever moved
    // the highlight meanwhile: set the marks right once that is done.
    if (ran) QTimer::singleShot(0, this, [this] { followCurrentRow(); });
    closeIfPending();
}

void Frmocnp::followCurrentRow() {
    if (viewer_.busy() || viewer_.pickCancelled()) return;
    const QModelIndex current = vouchersView_->currentIndex();
    if (!current.isValid()) return;
    if (!viewer_.vouchers.isSelected(static_cast<size_t>(current.row()))) {
        pickVoucher(current);
        return;
    }
    if (!vouchersView_->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        vouchersView_->selectionModel()->select(current,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void Frmocnp::CmdEliminar() {
    if (viewer_.busy()) {
        QApplication::beep();
        return;
    }
    viewer_.CmdEliminar_Click();
    showLabels();
    // A row highlighted while the deletion ran gets its pick now.
    pickVoucher(vouchersView_->currentIndex());
    closeIfPending();
}

void Frmocnp::showLabels() {
    LblTotalDif_->setText(qtext(viewer_.LblTotalDif));
    LblDif_->setText(qtext(viewer_.LblDif));
    // White cannot be read on the light green shown before the first comparison: dark text there.
    const bool light = viewer_.LblDifColour == viewer::LabelColour::Initial;
    LblDif_->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; }")
                               .arg(light ? QStringLiteral("rgb(0, 64, 0)") : QStringLiteral("white"),
                                    QString::fromLatin1(labelColour(viewer_.LblDifColour))));
    LblDif_->setProperty("colour", static_cast<int>(viewer_.LblDifColour));
}

void Frmocnp::applyColumnWidths(QTreeView* view) {
    auto* model = view == vouchersView_ ? vouchersModel_ : linesModel_;
    const int letter = view->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    // The cell's own margins (and the focus frame) come on top of the letters.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + letter;
    const auto& cols = model->list().columns();
    // Enough rows to judge a column by (as a view sizing to its contents reads).
    const int measuredRows = view == vouchersView_ ? std::min(model->rowCount(), 1000) : 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        const int section = static_cast<int>(i);
        int width = cols[i].widthLetters * letter + margins;
        // The figures of the voucher list take the room their texts and header need, no more: so the
        // amounts the operator compares stay in view beside the dates and numbers.
        if (measuredRows > 0 && cols[i].sortAs != viewer::SortAs::Text) {
            int needed = view->header()->sectionSizeHint(section);
            for (int row = 0; row < measuredRows; ++row)
                needed = std::max(needed, view->sizeHintForIndex(model->index(row, section)).width());
            width = std::min(width, needed + margins / 2);
        }
        view->header()->resizeSection(section, width);
    }
    if (view == vouchersView_) fitNameColumn();
}

void Frmocnp::fitNameColumn() {
    // The customer's name gets what the other columns leave of the list's width (never less than its
    // header and a few letters; the list scrolls sideways below that).
    QHeaderView* header = vouchersView_->header();
    int name = -1, others = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (vouchersModel_->headerData(i, Qt::Horizontal, Qt::DisplayRole)
                .toString()
                .compare(QStringLiteral("RazonSocial"), Qt::CaseInsensitive) == 0)
            name = i;
        else
            others += header->sectionSize(i);
    }
    if (name < 0) return;
    const int least = std::max(header->sectionSizeHint(name),
                               8 * vouchersView_->fontMetrics().horizontalAdvance(QLatin1Char('X')));
    const int width = std::max(least, vouchersView_->viewport()->width() - others);
    if (header->sectionSize(name) != width) header->resizeSection(name, width);
}

void Frmocnp::runConsulta() {
    if (viewer_.busy()) return; // the database is busy with the load or deletion under way
    // A field without a tag has no lookup.
    const int current = viewer_.currentField();
    if (current < 0 || current >= static_cast<int>(viewer_.txtfields.size()) ||
        outside::trim(viewer_.txtfields[static_cast<size_t>(current)].tag).empty())
        return;
    if (onConsulta) {
        onConsulta();
        return;
    }
    ConsultarCampo();
}

void Frmocnp::ConsultarCampo() {
    viewer_.runLookup([this] { guarded("Consulta", [this] { lookup::ConsultarCampo(*lookupFields_); }); });
    closeIfPending(); // the window was closed while the lookup's read waited
}

void Frmocnp::pickDate(int index) {
    if (index < 0 || index >= static_cast<int>(txtfields_.size())) return;
    pickDateInto(txtfields_[static_cast<size_t>(index)]);
}

void Frmocnp::pickDateInto(QLineEdit* field) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SelectorFecha"));
    dialog.setWindowTitle(QStringLiteral("Fecha"));
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendario"));
    calendar->setGridVisible(true);
    // Months and days named in Spanish, as everything else the operator reads, whatever language the
    // workstation is set to; the week starts as it does where the workstation is.
    calendar->setLocale(QLocale(QLocale::Spanish, QLocale::system().territory()));
    const QDate typed = QDate::fromString(field->text().trimmed(), QStringLiteral("dd/MM/yyyy"));
    calendar->setSelectedDate(typed.isValid() ? typed : QDate::currentDate());
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept); // double click or Enter
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    if (dialog.exec() == QDialog::Accepted)
        field->setText(calendar->selectedDate().toString(QStringLiteral("dd/MM/yyyy")));
}

void Frmocnp::setFieldText(int index, const std::string& text) {
    if (index < 0 || index >= static_cast<int>(txtfields_.size())) return;
    txtfields_[static_cast<size_t>(index)]->setText(qtext(text));
}

void Frmocnp::pressEnter(int index) {
    if (index < 0 || index >= static_cast<int>(txtfields_.size())) return;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(txtfields_[static_cast<size_t>(index)], &enter);
}

int Frmocnp::fieldIndexOf(QObject* o) const {
    for (size_t i = 0; i < txtfields_.size(); ++i)
        if (txtfields_[i] == o) return static_cast<int>(i);
    return -1;
}

void Frmocnp::navigateFrom(int index, bool backwards) {
    // The next control in tab order that can take the focus.
    QWidget* from = txtfields_[static_cast<size_t>(index)];
    QWidget* w = from;
    for (int guard = 0; guard < 200; ++guard) {
        w = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
        if (!w || w == from) return;
        if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this) && !w->focusProxy()) {
            w->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

bool Frmocnp::fieldEvent(int index, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        viewer_.fieldGotFocus(index);
        cmdConsulta_->setEnabled(viewer_.consultaEnabled());
        return false;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (viewer_.fieldMouseDown(index, mouse->button() == Qt::RightButton)) {
            runConsulta();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (viewer_.fieldKeyDown(index, viewer::kKeyReturn, shift))
                navigateFrom(index,
                             viewer::keyAction(viewer::kKeyReturn, shift) == viewer::Navigation::Previous);
            return true;
        }
        const QString typed = key->text();
        if (typed.isEmpty() || key->key() == Qt::Key_Escape) return false;
        const auto points = typed.toUcs4();
        if (points.isEmpty()) return false;
        const char32_t ch = points.front();
        const char32_t kept = viewer_.fieldKeyPress(index, ch);
        if (kept == 0) return true; // swallowed
        if (kept == ch) return false;
        txtfields_[static_cast<size_t>(index)]->insert(QString::fromUcs4(&kept, 1));
        return true;
    }
    default:
        return false;
    }
}

bool Frmocnp::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this) return false;
    if (event->type() == QEvent::Resize && vouchersView_ && watched == vouchersView_->viewport()) {
        fitNameColumn();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        // The window sees the keys before its controls.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & ~Qt::KeypadModifier)) {
            if (key->key() == Qt::Key_Escape) {
                // While the exit routine waits (another program's lock on the access log) Esc is its
                // Cancelar: the window is closing already, and its buttons are disabled.
                if (unloading_)
                    pressProgressCancel();
                else
                    CmdCancelar_->click();
                return true;
            }
            if (key->key() == Qt::Key_F5) {
                // The date fields' own lookup is the calendar; the others' is the "Consulta" button's.
                if (watched == FhOcx1_->txtFechas(0) || watched == FhOcx1_->txtFechas(1)) {
                    if (!viewer_.busy()) pickDateInto(static_cast<QLineEdit*>(watched));
                } else if (cmdConsulta_->isEnabled()) {
                    cmdConsulta_->click();
                }
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter presses the button that has the focus, as Space does.
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    if (button->isEnabled()) button->click();
                    return true;
                }
            }
            if (key->key() == Qt::Key_Space && watched == linesView_) {
                // Space ticks the current line whichever of its cells has the focus.
                const QModelIndex current = linesView_->currentIndex();
                if (current.isValid()) {
                    const QModelIndex tick = linesModel_->index(current.row(), 0);
                    const bool checked = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                    linesModel_->setData(tick, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
                }
                return true;
            }
        }
    }
    const int field = fieldIndexOf(watched);
    if (field >= 0) return fieldEvent(field, event);
    return false;
}

void Frmocnp::closeEvent(QCloseEvent* event) {
    if (viewer_.busy()) {
        // Not while a load or a deletion is under way: its statement is abandoned as the progress
        // window's Cancelar would, and the window closes once the routine has returned.
        closePending_ = true;
        pressProgressCancel();
        event->ignore();
        return;
    }
    if (!unloaded_) {
        unloaded_ = true;
        unloading_ = true;
        // The window keeps painting while the exit routine waits, but nothing of it starts meanwhile.
        centralWidget()->setEnabled(false);
        if (onUnload) onUnload();
        unloading_ = false;
    }
    event->accept();
}

} // namespace ocnp::ui

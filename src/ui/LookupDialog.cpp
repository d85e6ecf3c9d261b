/*
 * Shows a lookup request's rows in a modal table and writes the chosen row's index back into the
 * request. LookupRowsModel copies the request's column names and row values into Qt strings once.
 * It then keeps shown_, the request indexes of the rows that match the search text. The dialog
 * refilters on each edit of the search box and makes the first match current. Enter, double click
 * or Aceptar turn the current shown row back into a request index through requestRow and store it
 * in picked; any other ending leaves picked at -1.
 */
#include "ui/LookupDialog.h"

#include "lookup/LookupRequest.h"
#include "ui/ChosenRow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace ocnp::ui {

namespace {
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

LookupRowsModel::LookupRowsModel(const lookup::LookupRequest& request, QObject* parent)
    : QAbstractTableModel(parent) {
    for (const auto& c : request.columns)
        columns_ << text(c);
    rows_.reserve(request.rows.size());
    for (const auto& r : request.rows) {
        QStringList row;
        for (const auto& v : r)
            row << text(v);
        rows_.push_back(std::move(row));
    }
    // An empty search keeps every row, so shown_ starts as 0..n-1 and the view has rows before the
    // first edit.
    setSearch(QString());
}

int LookupRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int LookupRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant LookupRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    // shown_ turns the view's row into the request's row; a row with fewer values than there are
    // columns leaves its last cells empty.
    const QStringList& row = rows_[static_cast<size_t>(shown_[static_cast<size_t>(index.row())])];
    return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant LookupRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < columns_.size() ? columns_[section] : QVariant();
    // Vertical headers number the shown rows from 1.
    return section + 1;
}

void LookupRowsModel::setSearch(const QString& search) {
    const QString wanted = search.trimmed();
    beginResetModel();
    shown_.clear();
    for (size_t r = 0; r < rows_.size(); ++r) {
        // A blank or whitespace-only search keeps every row; otherwise a row stays if any value
        // contains the trimmed text, ignoring case, so "ab" keeps a row holding "CABO".
        bool match = wanted.isEmpty();
        for (const auto& v : rows_[r])
            if (!match && v.contains(wanted, Qt::CaseInsensitive)) match = true;
        if (match) shown_.push_back(static_cast<int>(r));
    }
    endResetModel();
}

int LookupRowsModel::requestRow(int shownRow) const {
    // Gives -1 when there is no current row (an invalid index has row -1) or when the row is past
    // the end.
    if (shownRow < 0 || static_cast<size_t>(shownRow) >= shown_.size()) return -1;
    return shown_[static_cast<size_t>(shownRow)];
}

LookupDialog::LookupDialog(lookup::LookupRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("frmConsulta"));
    setWindowTitle(text(request.title));
    setModal(true);
    // Cleared before anything runs, so a dialog that ends without a pick leaves nothing picked.
    request_.picked = -1;

    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Buscar:"), this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("txtBuscar"));
    label->setBuddy(search_);
    model_ = new LookupRowsModel(request, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("grdConsulta"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->resizeColumnsToContents();
    showChosenRowAsSelected(*table_); // the focus stays in the search box
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    layout->addWidget(label);
    layout->addWidget(search_);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(560, 420);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& s) {
        model_->setSearch(s);
        // The reset drops the selection, so the first match is made current again and Enter picks
        // it; with no match nothing is current and Enter does nothing.
        if (model_->rowCount() > 0) table_->selectRow(0);
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { pickCurrent(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &LookupDialog::pickCurrent);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    search_->installEventFilter(this);
    table_->installEventFilter(this);
    if (model_->rowCount() > 0) table_->selectRow(0);
    search_->setFocus();
}

bool LookupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            pickCurrent();
            return true;
        }
        // Up and down in the search box move through the rows.
        if (watched == search_ && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            // With no current row, row() is -1, so Down goes to row 0 and Up goes nowhere; both
            // stop at the ends.
            const int row = table_->currentIndex().row() + (key->key() == Qt::Key_Down ? 1 : -1);
            if (row >= 0 && row < model_->rowCount()) table_->selectRow(row);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LookupDialog::pickCurrent() {
    const int row = model_->requestRow(table_->currentIndex().row());
    if (row < 0) return; // nothing to pick: the dialog stays
    request_.picked = row;
    accept();
}

void showLookupDialog(lookup::LookupRequest& request) {
    LookupDialog dialog(request);
    // Every ending but an accepted pick (Esc, Cancelar, closing) leaves picked at -1.
    if (dialog.exec() != QDialog::Accepted) request.picked = -1;
}

} // namespace ocnp::ui

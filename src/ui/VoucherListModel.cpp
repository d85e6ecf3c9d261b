/*
 * Presents a viewer::ReportList to Qt views by registering as the list's observer and turning its
 * notifications into model signals. The model reports only the announced_ rows, so views never see
 * rows the list holds but has not announced. Appends are batched through one queued call to
 * announcePendingRows, while resets, reorders and row changes are forwarded at once. A reorder
 * announces pending rows first, so the layout change covers every row.
 */
#include "ui/VoucherListModel.h"

#include <QFont>
#include <QMetaObject>

namespace ocnp::ui {

namespace {
QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

VoucherListModel::VoucherListModel(viewer::ReportList& list, bool checkable, QObject* parent)
    : QAbstractTableModel(parent), list_(list), checkable_(checkable) {
    // Rows already in the list count as known from the start, so only later appends go through the
    // batching.
    announced_ = static_cast<int>(list_.rowCount());
    list_.setObserver(this);
}

VoucherListModel::~VoucherListModel() {
    // Another model may have taken over as observer since; only this model's own registration is
    // cleared.
    if (list_.observer() == this) list_.setObserver(nullptr);
}

int VoucherListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced_;
}

int VoucherListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.columns().size());
}

QVariant VoucherListModel::data(const QModelIndex& index, int role) const {
    // Rows the list holds but the views were not told of yet read as empty.
    if (!index.isValid() || index.row() >= announced_) return {};
    const viewer::ListRow& row = list_.row(static_cast<size_t>(index.row()));
    const size_t cell = static_cast<size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        // Amounts are fitted to 15 characters with blanks on the right; a narrow column (the day, month
        // and year) shows the figure, not an ellipsis standing for those blanks.
        if (cell >= row.cells.size()) return QString();
        QString text = qtext(row.cells[cell]);
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        return text;
    }
    case Qt::ToolTipRole:
        return cell < row.cells.size() ? qtext(row.cells[cell]) : QString();
    case Qt::DecorationRole:
        // Icons are numbered from 1; 0, or a number beyond the image list, shows none.
        if (cell == 0 && row.icon >= 1 && row.icon <= images_.size()) return images_[row.icon - 1];
        return {};
    case Qt::CheckStateRole:
        if (checkable_ && cell == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::FontRole:
        if (row.bold(cell)) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant VoucherListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return qtext(list_.columns()[static_cast<size_t>(section)].header);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags VoucherListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Never editable in place.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (checkable_ && index.column() == 0 && index.row() < announced_ &&
        !list_.row(static_cast<size_t>(index.row())).locked)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool VoucherListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || !checkable_ || index.column() != 0) return false;
    // Only Qt::Checked counts as ticked; any other state, partial included, unticks.
    const bool checked = value.toInt() == Qt::Checked;
    const size_t row = static_cast<size_t>(index.row());
    // A setTick callback, when set, replaces the list's own setChecked, and its result is returned
    // as is.
    if (setTick) return setTick(row, checked);
    return list_.setChecked(row, checked);
}

void VoucherListModel::announcePendingRows() {
    // Cleared first, so that an append arriving after this call queues a new flush.
    flushQueued_ = false;
    const int have = static_cast<int>(list_.rowCount());
    if (have <= announced_) return;
    // Example: with 10 rows announced and 25 in the list, rows 10 to 24 are inserted in one go.
    beginInsertRows({}, announced_, have - 1);
    announced_ = have;
    endInsertRows();
}

void VoucherListModel::listAboutToReset() {
    beginResetModel();
}

void VoucherListModel::listReset() {
    announced_ = static_cast<int>(list_.rowCount());
    endResetModel();
}

void VoucherListModel::rowAppended(size_t) {
    // One queued flush per batch: further appends before it runs only grow the list.
    if (flushQueued_) return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &VoucherListModel::announcePendingRows, Qt::QueuedConnection);
}

void VoucherListModel::rowChanged(size_t row) {
    const int r = static_cast<int>(row);
    // Changes to rows not yet announced are covered by their later insertion.
    if (r >= announced_) return;
    emit dataChanged(index(r, 0), index(r, std::max(0, columnCount() - 1)));
}

void VoucherListModel::listAboutToReorder() {
    // Pending rows are announced before the layout change so that views and model agree on the row
    // count through the reorder.
    announcePendingRows();
    emit layoutAboutToBeChanged();
}

void VoucherListModel::listReordered() {
    // Rows moved wholesale: the views' remembered positions no longer mean the same rows.
    const auto persistent = persistentIndexList();
    for (const QModelIndex& i : persistent)
        changePersistentIndex(i, {});
    emit layoutChanged();
}

} // namespace ocnp::ui

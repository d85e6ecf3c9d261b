#pragma once
// A list of the voucher viewer (viewer::ReportList) as a Qt table model: the row text and sub-items as
// columns, the small icon, the tick of the lines list, bold cells. Rows appended while a load runs are
// announced to the views in batches, the next time events run, so that a long load stays cheap.
#include "viewer/ReportList.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>

namespace ocnp::ui {

class VoucherListModel : public QAbstractTableModel, private viewer::ReportListObserver {
    Q_OBJECT
public:
    // `checkable`: the first column carries the row's tick. `setTick` decides a tick change (false: refused).
    VoucherListModel(viewer::ReportList& list, bool checkable, QObject* parent = nullptr);
    ~VoucherListModel() override;

    // The window's image list: icon n is images[n - 1].
    void setImages(QList<QIcon> images) { images_ = std::move(images); }
    std::function<bool(size_t row, bool checked)> setTick;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    viewer::ReportList& list() const { return list_; }
    // Tells the views about rows appended since the last time.
    void announcePendingRows();

private:
    void listAboutToReset() override;
    void listReset() override;
    void rowAppended(size_t row) override;
    void rowChanged(size_t row) override;
    void listAboutToReorder() override;
    void listReordered() override;

    viewer::ReportList& list_;
    bool checkable_;
    QList<QIcon> images_;
    int announced_ = 0; // rows the views know of
    bool flushQueued_ = false;
};

} // namespace ocnp::ui

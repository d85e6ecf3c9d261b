#pragma once
// The lookup dialog: the rows of a lookup in a table with a search box that narrows them. Double click or
// Enter picks the current row; Esc closes it with nothing picked.
#include <QAbstractTableModel>
#include <QDialog>

#include <vector>

class QLineEdit;
class QTableView;

// moc cannot read our headers (C++20 library parts); the request is only referred to here.
namespace ocnp::lookup {
struct LookupRequest;
}

namespace ocnp::ui {

// The request's rows, narrowed to those where some column contains the search text (ignoring case).
class LookupRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LookupRowsModel(const lookup::LookupRequest& request, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setSearch(const QString& text);
    // The request's index of a shown row.
    int requestRow(int shownRow) const;

private:
    std::vector<QStringList> rows_;
    QStringList columns_;
    std::vector<int> shown_;
};

class LookupDialog : public QDialog {
    Q_OBJECT
public:
    explicit LookupDialog(lookup::LookupRequest& request, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return search_; }
    QTableView* table() const { return table_; }
    LookupRowsModel* rowsModel() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickCurrent();

    lookup::LookupRequest& request_;
    LookupRowsModel* model_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableView* table_ = nullptr;
};

// Shows the dialog modally; the request records the pick.
void showLookupDialog(lookup::LookupRequest& request);

} // namespace ocnp::ui

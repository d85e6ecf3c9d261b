#pragma once
// A list in report view as the viewer drives it: column headers with widths in letters X, rows whose
// first cell is the row text and the others its sub-items, a small icon, an optional tick and bold cells,
// one selected row, and sorting by the displayed texts. The Qt model in ui/ shows one of these.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::viewer {

// How a column's texts compare when the list is sorted by it.
enum class SortAs : unsigned char { Text, Number, Date };

struct ListColumn {
    std::string header;
    int widthLetters = 0;
    SortAs sortAs = SortAs::Text;
};

struct ListRow {
    std::vector<std::string> cells; // [0] the row text, [i] sub-item i
    int icon = 0;                   // small icon of the window's image list, counted from 1
    bool checked = false;
    bool locked = false;    // the tick can no longer change
    uint64_t boldCells = 0; // bit i: cell i is bold

    bool bold(size_t cell) const { return cell < 64 && (boldCells >> cell & 1u); }
};

// What a view of the list is told. Appends are announced row by row and cheaply; a view may gather them.
class ReportListObserver {
public:
    virtual ~ReportListObserver() = default;
    virtual void listAboutToReset() {}
    virtual void listReset() {}
    virtual void rowAppended(size_t row) {}
    virtual void rowChanged(size_t row) {}
    virtual void listAboutToReorder() {}
    virtual void listReordered() {}
};

class ReportList {
public:
    const std::vector<ListColumn>& columns() const { return columns_; }
    const std::vector<ListRow>& rows() const { return rows_; }
    size_t rowCount() const { return rows_.size(); }
    const ListRow& row(size_t i) const { return rows_.at(i); }

    void clearColumns();
    void addColumn(const std::string& header, int widthLetters, SortAs sortAs = SortAs::Text);
    void clearRows();
    // A new row at the end; returns its position.
    size_t addRow(const std::string& text, int icon);
    // Sets cell i of a row (0 the row text); the row grows as needed.
    void setCell(size_t row, size_t cell, std::string text);
    // The cell's text; empty when the row has no such cell yet. Throws std::out_of_range for a row that
    // does not exist.
    const std::string& cell(size_t row, size_t cell) const;
    void setBold(size_t row, size_t cell, bool bold);
    // Changes a tick; false (and nothing changes) when the row is locked.
    bool setChecked(size_t row, bool checked);
    void setLocked(size_t row, bool locked);

    std::optional<size_t> selected() const {
        return selectedRow_ == kNoRow ? std::nullopt : std::optional<size_t>(selectedRow_);
    }
    // This row is the selected one. Compares positions only: no row when none is selected.
    bool isSelected(size_t row) const { return row != kNoRow && selectedRow_ == row; }
    void select(std::optional<size_t> row);

    // Sorting: the sort key is a column position from 0; the order flips on every click of any header.
    // Number and date columns sort by the value their texts show (regional form); texts that show none
    // (empty, a deleted line's mark) come before every value. Text columns ignore case.
    int sortKey() const { return sortKey_; }
    bool descending() const { return descending_; }
    bool sorted() const { return sorted_; }
    void columnClick(int column);
    // Puts the rows in the sort order again (after a load, while sorting is on).
    void sortNow();

    void setObserver(ReportListObserver* o) { observer_ = o; }
    ReportListObserver* observer() const { return observer_; }

private:
    std::vector<ListColumn> columns_;
    std::vector<ListRow> rows_;
    // The selected row's position, kept as a plain number so that every comparison reads a value
    // that was set.
    static constexpr size_t kNoRow = static_cast<size_t>(-1);
    size_t selectedRow_ = kNoRow;
    int sortKey_ = 0;
    bool descending_ = false;
    bool sorted_ = false;
    ReportListObserver* observer_ = nullptr;
};

} // namespace ocnp::viewer

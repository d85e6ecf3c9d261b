#include "viewer/ReportList.h"

#include "outside/Utility.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace ocnp::viewer {

void ReportList::clearColumns() {
    if (observer_) observer_->listAboutToReset();
    columns_.clear();
    if (observer_) observer_->listReset();
}

void ReportList::addColumn(const std::string& header, int widthLetters) {
    if (observer_) observer_->listAboutToReset();
    columns_.push_back({header, widthLetters});
    if (observer_) observer_->listReset();
}

void ReportList::clearRows() {
    if (observer_) observer_->listAboutToReset();
    rows_.clear();
    selected_.reset();
    if (observer_) observer_->listReset();
}

size_t ReportList::addRow(const std::string& text, int icon) {
    ListRow r;
    r.cells.push_back(text);
    r.icon = icon;
    rows_.push_back(std::move(r));
    const size_t at = rows_.size() - 1;
    if (observer_) observer_->rowAppended(at);
    return at;
}

void ReportList::setCell(size_t row, size_t cell, std::string text) {
    ListRow& r = rows_.at(row);
    if (r.cells.size() <= cell) r.cells.resize(cell + 1);
    r.cells[cell] = std::move(text);
    if (observer_) observer_->rowChanged(row);
}

const std::string& ReportList::cell(size_t row, size_t cell) const {
    static const std::string kNone;
    const ListRow& r = rows_.at(row);
    return cell < r.cells.size() ? r.cells[cell] : kNone;
}

void ReportList::setBold(size_t row, size_t cell, bool bold) {
    ListRow& r = rows_.at(row);
    if (cell >= 64) return;
    const uint64_t bit = uint64_t{1} << cell;
    r.boldCells = bold ? (r.boldCells | bit) : (r.boldCells & ~bit);
    if (observer_) observer_->rowChanged(row);
}

bool ReportList::setChecked(size_t row, bool checked) {
    ListRow& r = rows_.at(row);
    if (r.locked) return false;
    r.checked = checked;
    if (observer_) observer_->rowChanged(row);
    return true;
}

void ReportList::setLocked(size_t row, bool locked) {
    rows_.at(row).locked = locked;
    if (observer_) observer_->rowChanged(row);
}

void ReportList::select(std::optional<size_t> row) {
    selected_ = (row && *row < rows_.size()) ? row : std::nullopt;
}

void ReportList::columnClick(int column) {
    sortKey_ = std::max(0, column);
    descending_ = !descending_;
    sorted_ = true;
    sortNow();
}

void ReportList::sortNow() {
    if (!sorted_ || rows_.size() < 2) return;
    if (observer_) observer_->listAboutToReorder();
    // The list sorts the texts it shows, without regard to case; equal texts keep their order.
    const size_t key = static_cast<size_t>(sortKey_);
    std::vector<std::string> keys(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        keys[i] = outside::lower(key < rows_[i].cells.size() ? rows_[i].cells[key] : std::string());
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return descending_ ? keys[b] < keys[a] : keys[a] < keys[b]; });
    std::vector<ListRow> sortedRows;
    sortedRows.reserve(rows_.size());
    std::optional<size_t> newSelected;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        if (selected_ && order[pos] == *selected_) newSelected = pos;
        sortedRows.push_back(std::move(rows_[order[pos]]));
    }
    rows_ = std::move(sortedRows);
    selected_ = newSelected;
    if (observer_) observer_->listReordered();
}

} // namespace ocnp::viewer

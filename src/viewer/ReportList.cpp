/*
 * Keeps the columns and rows of a report list and tells an optional observer of each change:
 * column changes and clearing the rows are bracketed by about-to-reset and reset calls, appends
 * and cell edits are announced per row, and sorting is bracketed by reorder calls. Sorting builds
 * one key per row from the sort column's text, stable-sorts the row positions and rebuilds the
 * rows in that order, carrying the selection to its row's new position.
 */
#include "viewer/ReportList.h"

#include "outside/Utility.h"

#include "base/Regional.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace ocnp::viewer {

namespace {

// A cell's sort key: whether it shows a value, the value, and the text (lower case) for text columns and
// for equal values.
struct SortKey {
    bool hasValue = false;
    double value = 0;
    std::string text;
    bool operator<(const SortKey& o) const {
        // Cells without a value come before any with one: an empty cell sorts before "0" when
        // ascending.
        if (hasValue != o.hasValue) return !hasValue;
        if (hasValue && value != o.value) return value < o.value;
        return text < o.text;
    }
};

// The number a cell shows in the regional form: sign, digits, group and decimal separators, blanks
// around; nullopt for anything else.
std::optional<double> shownNumber(const std::string& cell) {
    const Regional& r = Regional::current();
    const std::string t = outside::trim(cell);
    std::string plain;
    bool digits = false;
    // Group separators are dropped and the decimal separator becomes '.', so with ',' decimal and
    // '.' group "1.234,5" becomes "1234.5"; any other character, or a sign past the first place,
    // rejects the cell.
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            plain += c;
        } else if ((c == '-' || c == '+') && i == 0)
            plain += c;
        else if (c == r.decimalSep)
            plain += '.';
        else if (c != r.groupSep)
            return std::nullopt;
    }
    if (!digits) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(plain.c_str(), &end);
    // strtod must consume the whole text: with ',' as decimal separator "1,2,3" becomes "1.2.3",
    // strtod stops at the second point and the cell is rejected.
    if (!end || *end) return std::nullopt;
    return v;
}

SortKey sortKeyOf(const std::string& cell, SortAs as) {
    SortKey k;
    if (as == SortAs::Number) {
        if (auto v = shownNumber(cell)) k.hasValue = true, k.value = *v;
    } else if (as == SortAs::Date) {
        const std::string t = outside::trim(cell);
        if (!t.empty())
            if (auto d = Regional::current().parseDate(t))
                k.hasValue = true, k.value = static_cast<double>(d->serialSeconds());
    }
    // Text is kept for text columns and for cells without a value, which then order among
    // themselves by lower-case text; numbers with equal values have equal empty texts and keep
    // their order.
    if (!k.hasValue || as == SortAs::Text) k.text = outside::lower(cell);
    return k;
}

} // namespace

void ReportList::clearColumns() {
    // The observer is told before and after, so a view can drop its rows and columns around the
    // change.
    if (observer_) observer_->listAboutToReset();
    columns_.clear();
    if (observer_) observer_->listReset();
}

void ReportList::addColumn(const std::string& header, int widthLetters, SortAs sortAs) {
    if (observer_) observer_->listAboutToReset();
    columns_.push_back({header, widthLetters, sortAs});
    if (observer_) observer_->listReset();
}

void ReportList::clearRows() {
    if (observer_) observer_->listAboutToReset();
    rows_.clear();
    // Positions are gone with the rows, so the selection is cleared too.
    selectedRow_ = kNoRow;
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
    // Cells between the last existing one and the one set become empty strings.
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
    // Only 64 cells fit the bitmask; a higher cell changes nothing and the observer is not told.
    if (cell >= 64) return;
    const uint64_t bit = uint64_t{1} << cell;
    r.boldCells = bold ? (r.boldCells | bit) : (r.boldCells & ~bit);
    if (observer_) observer_->rowChanged(row);
}

bool ReportList::setChecked(size_t row, bool checked) {
    ListRow& r = rows_.at(row);
    // A locked row returns false before anything changes, and the observer hears nothing.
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
    // Both nullopt and a position past the last row clear the selection.
    selectedRow_ = (row && *row < rows_.size()) ? *row : kNoRow;
}

void ReportList::columnClick(int column) {
    // Negative column numbers sort by column 0; the direction flips on every click, also when the
    // click is on a different column from the last one.
    sortKey_ = std::max(0, column);
    descending_ = !descending_;
    sorted_ = true;
    sortNow();
}

void ReportList::sortNow() {
    // Nothing happens until a header has been clicked once, and fewer than two rows have no order
    // to change.
    if (!sorted_ || rows_.size() < 2) return;
    if (observer_) observer_->listAboutToReorder();
    const size_t key = static_cast<size_t>(sortKey_);
    // A key past the columns sorts as text, and a row lacking the cell sorts as an empty string.
    const SortAs as = key < columns_.size() ? columns_[key].sortAs : SortAs::Text;
    std::vector<SortKey> keys(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        keys[i] = sortKeyOf(key < rows_[i].cells.size() ? rows_[i].cells[key] : std::string(), as);
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Equal keys keep their order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return descending_ ? keys[b] < keys[a] : keys[a] < keys[b]; });
    std::vector<ListRow> sortedRows;
    sortedRows.reserve(rows_.size());
    size_t newSelected = kNoRow;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        // The selection follows its row: if row 3 lands at position 0, position 0 becomes the
        // selected one.
        if (order[pos] == selectedRow_) newSelected = pos;
        // Rows are moved out of rows_, which is replaced whole right after, so no moved-from row
        // stays visible.
        sortedRows.push_back(std::move(rows_[order[pos]]));
    }
    rows_ = std::move(sortedRows);
    selectedRow_ = newSelected;
    if (observer_) observer_->listReordered();
}

} // namespace ocnp::viewer

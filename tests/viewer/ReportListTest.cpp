// Sorting a list by a column: numbers and dates by the value their texts show, texts ignoring case.
#include "viewer/ReportList.h"

#include "base/Regional.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ocnp::viewer {
namespace {

std::vector<std::string> column(const ReportList& list) {
    std::vector<std::string> out;
    for (const ListRow& r : list.rows())
        out.push_back(r.cells.at(0));
    return out;
}

TEST(ReportListSort, NumbersAndDatesSortByValueTextsIgnoringCase) {
    Regional r;
    r.decimalSep = ',';
    r.groupSep = '.';
    Regional::set(r);
    struct Case {
        SortAs sortAs;
        std::vector<std::string> cells;
        std::vector<std::string> ascending;
    } cases[] = {
        // Padded money cells, a grouped figure, an empty cell and a deleted line's mark.
        {SortAs::Number,
         {"11300,00       ", "-9200,00       ", "-500,00        ", "", ".", "1.250,5", "2,00"},
         {"", ".", "-9200,00       ", "-500,00        ", "2,00", "1.250,5", "11300,00       "}},
        {SortAs::Date,
         {"02/12/2026", "03/11/2026", "01/01/2027", "", "29/02/2024"},
         {"", "29/02/2024", "03/11/2026", "02/12/2026", "01/01/2027"}},
        {SortAs::Text, {"b", "A", "c", "10", "9"}, {"10", "9", "A", "b", "c"}},
    };
    for (const auto& c : cases) {
        ReportList list;
        list.addColumn("col", 10, c.sortAs);
        for (const auto& cell : c.cells)
            list.addRow(cell, 1);
        list.select(1);
        const std::string picked = c.cells[1];
        list.columnClick(0); // descending first
        std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(column(list), descending) << static_cast<int>(c.sortAs);
        list.columnClick(0);
        EXPECT_EQ(column(list), c.ascending) << static_cast<int>(c.sortAs);
        // The selected row stays selected wherever it moved.
        ASSERT_TRUE(list.selected());
        EXPECT_EQ(list.cell(*list.selected(), 0), picked);
    }
    Regional::reset();
}

} // namespace
} // namespace ocnp::viewer

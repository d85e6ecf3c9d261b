#pragma once
// One showing of the lookup dialog: what to show (the rows already read from the database) and, once the
// operator is done, which row was picked. The windowed program shows it as a modal table with a search
// box; tests answer it by its name through the scripted operator.
#include "base/AsciiText.h"
#include "base/Operator.h"

#include <string>
#include <vector>

namespace ocnp::lookup {

struct LookupRequest : ModalDialog {
    static constexpr const char* kName = "Consulta";
    const char* dialogName() const override { return kName; }

    // ---- what the caller asked for ----
    std::string source;                    // a table name or a SELECT statement
    std::string statement;                 // the statement whose rows are shown
    std::string keyColumn;                 // the column whose value is returned (first column when empty)
    std::vector<std::string> extraColumns; // further columns whose values are returned, in order
    std::string filter;                    // the condition the caller gave
    std::string title = "Consulta";

    // ---- the rows, read before the dialog shows ----
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    // ---- what the operator did: the index of the picked row, or -1 when nothing was picked ----
    int picked = -1;

    // Index of a column by name, ignoring case and any "table." qualifier; -1 when absent.
    int columnIndex(const std::string& name) const {
        auto bare = [](std::string s) {
            auto dot = s.rfind('.');
            if (dot != std::string::npos) s = s.substr(dot + 1);
            return upperAscii(trimSpaces(s));
        };
        const std::string want = bare(name);
        if (want.empty()) return -1;
        for (size_t i = 0; i < columns.size(); ++i)
            if (bare(columns[i]) == want) return static_cast<int>(i);
        return -1;
    }
    int keyIndex() const {
        if (columns.empty()) return -1;
        int k = columnIndex(keyColumn);
        return k >= 0 ? k : (keyColumn.empty() ? 0 : -1);
    }
    // Picks the first row whose key value is `key` (exactly); false when there is none.
    bool pickKey(const std::string& key) {
        int k = keyIndex();
        if (k < 0) return false;
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r][static_cast<size_t>(k)] == key) {
                picked = static_cast<int>(r);
                return true;
            }
        return false;
    }
    bool hasPick() const { return picked >= 0 && static_cast<size_t>(picked) < rows.size(); }
    // The picked row's key value; empty when nothing was picked.
    std::string pickedKey() const {
        int k = keyIndex();
        if (!hasPick() || k < 0) return "";
        return rows[static_cast<size_t>(picked)][static_cast<size_t>(k)];
    }
    // The picked row's values of the extra columns, in their order (empty text for a column the
    // statement does not have); no values when nothing was picked.
    std::vector<std::string> pickedExtras() const {
        std::vector<std::string> out;
        if (!hasPick()) return out;
        for (const auto& c : extraColumns) {
            int i = columnIndex(c);
            out.push_back(i >= 0 ? rows[static_cast<size_t>(picked)][static_cast<size_t>(i)] : "");
        }
        return out;
    }
};

} // namespace ocnp::lookup

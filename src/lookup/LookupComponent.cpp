// The lookup component's showing: read the rows, hand them to the operator, keep what was picked.
#include "base/ProgressDisplay.h"
#include "data/dbdll/DB_Dll.h"
#include "lookup/Catalogue.h"
#include "lookup/LookupRequest.h"
#include "outside/Utility.h"

namespace ocnp::lookup {

using outside::trim;

namespace {

// True only when the text, after leading whitespace, starts with "select" in any case followed by
// a space, tab, CR or LF; "select" alone or "selectx" gives false, so such a source is treated as
// a table name.
bool isSelect(const std::string& source) {
    const std::string s = outside::ltrim(source);
    if (s.size() < 7 || !outside::equalsIgnoreCase(s.substr(0, 6), "select")) return false;
    const char next = s[6];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// Splits the list at each comma and compares every trimmed item with the trimmed column, ignoring
// case; for example "a, B ,c" lists "b".
bool listed(const std::string& list, const std::string& column) {
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (outside::equalsIgnoreCase(
                trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)),
                trim(column)))
            return true;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return false;
}

} // namespace

// A SELECT source is used as given, and the filter is then ignored. For a table, the catalogue
// record's condition goes first: own "activo=1" with filter "zona='N'" gives "activo=1 and
// zona='N'".
std::string LookupComponent::statementFor(const std::string& source, const std::string& filter) const {
    if (isSelect(source)) return source;
    std::string columns;
    std::string condition = trim(filter);
    if (auto record = findCatalogueRecord(catalogueFile, source)) {
        columns = columnList(record->Campos);
        const std::string own = trim(record->Condicion);
        if (!own.empty()) condition = condition.empty() ? own : own + " and " + condition;
    }
    // With "*" every column is present, so nothing needs appending for the key or the returned
    // columns.
    if (columns.empty()) {
        columns = "*";
    } else {
        // The picked row must carry the columns whose values are returned.
        std::vector<std::string> needed = returnColumns;
        // The key goes first so it is appended before the extra columns; blank names and columns
        // already listed are skipped.
        needed.insert(needed.begin(), keyColumn);
        for (const auto& c : needed)
            if (!trim(c).empty() && !listed(columns, c)) columns += "," + trim(c);
    }
    std::string sql = "SELECT " + columns + " FROM " + trim(source) + " with(nolock)";
    if (!condition.empty()) sql += " WHERE " + condition;
    return sql;
}

data::DB_Dll& LookupComponent::database() const {
    // Every reading path goes through here, so a component without a database raises kNoConnection
    // instead of reading.
    if (!db) throw RaisedError(data::err::kNoConnection, "La consulta no tiene conexión con la base de datos.");
    return *db;
}

void LookupComponent::show(const std::string& source, const std::string& filter,
                           const std::string& statement) {
    LookupRequest request;
    request.source = source;
    request.filter = filter;
    request.keyColumn = keyColumn;
    // The return columns are moved into the request and the member cleared, so each show uses only
    // the columns set just before it.
    request.extraColumns = std::move(returnColumns);
    returnColumns.clear();
    // Results are reset before any reading, so a cancelled read or a raised error leaves picked
    // false and both results empty.
    returnedKey.clear();
    returnedValues.clear();
    picked = false;
    // A given statement wins over the built one unless it is blank.
    request.statement = trim(statement).empty() ? statementFor(source, filter) : statement;

    auto& db = database();
    {
        // Another program's lock may hold the read up: the windows keep answering, and after a moment
        // the display offers Cancelar, which abandons the read: no lookup, and no field changes.
        const StatementWatch watch(progressDisplay(), "Consulta");
        data::RecordsetPtr rs;
        db.AbrirRecordset(request.statement, rs);
        // A cancelled, null or closed recordset is closed and the dialog never shows.
        if (watch.cancelled() || !rs || rs->state() == data::kStateClosed) {
            db.CierraRecordset(rs);
            return;
        }
        for (size_t i = 0; i < rs->fieldCount(); ++i)
            request.columns.push_back(rs->field(i).name());
        // All rows are read into the request as text, nulls included, before the dialog opens.
        while (!rs->eof()) {
            std::vector<std::string> row;
            row.reserve(request.columns.size());
            for (size_t i = 0; i < request.columns.size(); ++i)
                row.push_back(outside::nullSafeText(rs->field(i).value()));
            request.rows.push_back(std::move(row));
            rs->moveNext();
        }
        db.CierraRecordset(rs);
    }

    currentOperator().showModal(request);
    picked = request.hasPick();
    returnedKey = request.pickedKey();
    returnedValues = request.pickedExtras();
}

} // namespace ocnp::lookup

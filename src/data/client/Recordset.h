#pragma once
// A result set: forward reads with BOF/EOF, fields by name and position, and for a one-table SELECT
// opened with an updatable lock, adding, editing and deleting rows through generated statements.
#include "base/Variant.h"
#include "data/client/Connection.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ocnp::data {

enum EditMode : int { kEditNone = 0, kEditInProgress = 1, kEditAdd = 2, kEditDelete = 4 };

class Recordset;

class Field {
public:
    const std::string& name() const;
    int type() const;          // ADO type code
    long definedSize() const;
    long actualSize() const;   // length of the value's text (bytes for binary); 0 for null
    Variant value() const;     // 3021 when at BOF or EOF
    // Only while adding or editing (or on an updatable set, which starts an edit); 3219 otherwise.
    void setValue(const Variant& v);
    Field& operator=(const Variant& v) {
        setValue(v);
        return *this;
    }

private:
    friend class Recordset;
    Field(Recordset* owner, size_t index) : owner_(owner), index_(index) {}
    Recordset* owner_;
    size_t index_;
};

class Recordset : public std::enable_shared_from_this<Recordset> {
public:
    static std::shared_ptr<Recordset> create();
    ~Recordset();

    int cursorType = kOpenForwardOnly;
    int lockType = kLockReadOnly;

    // Opens a statement on a connection. An updatable lock (optimistic, pessimistic, batch) on a
    // one-table SELECT allows addNew/update/deleteRow; an update or delete changes exactly one row or
    // nothing (kRowNotFound, kRowNotUnique). Updatable sets, other cursor types and every open on a
    // client-side connection read all rows here; a forward-only read-only open on a server-side
    // connection streams. 3705 when open, 3709 when the connection is not open; statement and read
    // errors as Connection::execute.
    void open(const std::string& source, const ConnectionPtr& conn, int cursorType = kOpenForwardOnly,
              int lockType = kLockReadOnly, long options = -1);
    void close();    // 3704 when closed
    int state() const;
    bool bof() const;
    bool eof() const;
    void moveNext(); // 3021 at EOF
    void moveFirst(); // back to the first row; 3219 on a streaming set that has moved past it
    long recordCount() const; // rows when buffered, -1 when streaming

    size_t fieldCount() const;
    Field field(size_t index);                // 3265 when out of range
    Field field(const std::string& name);     // 3265 when no such field (name compared ignoring case)
    Field operator[](const std::string& name) { return field(name); }
    Field operator[](size_t index) { return field(index); }
    const std::vector<ColumnInfo>& columns() const;

    // Row changes (updatable sets only; 3219 otherwise or on a read-only lock).
    void addNew();
    void update();       // sends the INSERT or UPDATE; errors as Connection::execute
    void cancelUpdate();
    void deleteRow();    // sends the DELETE of the current row
    int editMode() const;

    // Client model internals.
    void attachResult(const ConnectionPtr& conn, std::unique_ptr<EngineCursor> cursor, bool buffered);
    void settle();       // reads the rest of a streaming result into memory
    // Drops the buffered rows the predicate rejects (schema restrictions).
    void keepRowsWhere(
        const std::function<bool(const std::vector<ColumnInfo>&, const std::vector<Variant>&)>& keep);

private:
    friend class Field;
    Recordset() = default;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace ocnp::data

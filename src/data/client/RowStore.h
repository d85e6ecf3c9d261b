#pragma once
// The rows a result set holds in memory, packed: each row's values encoded one after another in large
// blocks (a tag byte and the value's bytes), so that a client-side read of a hundred thousand rows costs
// little more than the values themselves. Rows can be appended, replaced and marked deleted.
#include "base/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ocnp::data {

class RowStore {
public:
    void reset(size_t width);
    size_t size() const { return index_.size(); }
    size_t width() const { return width_; }

    void append(const std::vector<Variant>& values);
    void replace(size_t row, const std::vector<Variant>& values); // the row's new values take its place
    Variant value(size_t row, size_t column) const;
    std::vector<Variant> values(size_t row) const;

    bool deleted(size_t row) const { return deleted_[row]; }
    void markDeleted(size_t row) { deleted_[row] = true; }
    // Drops the rows the predicate rejects.
    void keepRowsWhere(const std::function<bool(const std::vector<Variant>&)>& keep);

private:
    // Where row r starts: its block and the offset in it.
    struct Place {
        uint32_t block;
        uint32_t offset;
    };
    Place write(const std::vector<Variant>& values);
    const char* start(size_t row) const;

    size_t width_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<size_t> blockSizes_;
    size_t used_ = 0; // bytes used in the last block
    std::vector<Place> index_;
    std::vector<bool> deleted_;
    std::vector<Variant> objects_; // values that cannot be packed (objects), referred to by number
};

} // namespace ocnp::data

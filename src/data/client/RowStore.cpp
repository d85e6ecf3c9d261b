/*
 * Packs result rows into large byte blocks and reads them back by row and column. `write` encodes
 * each value as a tag byte plus its bytes, and `append` and `replace` record where the encoded row
 * starts. `value` walks to a column with `skip` and then decodes it. Values with no packed form
 * stay in `objects_` and are referred to by their index there. Rows are never moved: `replace` and
 * `keepRowsWhere` change only the row index, so the old bytes stay in their blocks until `reset`.
 */
#include "data/client/RowStore.h"

#include <algorithm>
#include <cstring>

namespace ocnp::data {

namespace {

enum Tag : unsigned char { kEmpty, kNull, kInt, kDouble, kMoney, kDate, kFalse, kTrue, kText, kObject };

// Each block holds 1 MiB unless a single row needs more.
constexpr size_t kBlockSize = size_t{1} << 20;

// Copies the value's raw bytes in host byte order.
template <class T> void put(std::vector<char>& out, const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Uses memcpy because the bytes in a block have no alignment.
template <class T> T take(const char*& p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

// Skips one encoded value.
const char* skip(const char* p) {
    // The sizes here must match what `write` emits, or every later column is read from the wrong
    // place.
    switch (static_cast<unsigned char>(*p++)) {
    case kInt:
    case kDouble:
    case kMoney:
        return p + 8;
    case kDate:
        // 8 bytes of serial seconds, then 2 bytes of milliseconds.
        return p + 10;
    case kText: {
        // A 4-byte length, then that many bytes of text.
        const uint32_t n = take<uint32_t>(p);
        return p + n;
    }
    case kObject:
        return p + 4;
    default:
        return p;
    }
}

} // namespace

void RowStore::reset(size_t width) {
    width_ = width;
    blocks_.clear();
    blockSizes_.clear();
    used_ = 0;
    index_.clear();
    deleted_.clear();
    objects_.clear();
}

RowStore::Place RowStore::write(const std::vector<Variant>& values) {
    // Reused across calls on the same thread, so encoding a row does not allocate once the buffer
    // has grown.
    thread_local std::vector<char> row;
    row.clear();
    for (size_t i = 0; i < width_; ++i) {
        // Missing trailing values are stored as null, and values past `width_` are ignored.
        const Variant& v = i < values.size() ? values[i] : Variant::null();
        const auto& s = v.storage();
        if (v.isEmpty()) {
            row.push_back(static_cast<char>(kEmpty));
        } else if (v.isNull()) {
            row.push_back(static_cast<char>(kNull));
        } else if (auto* n = std::get_if<int64_t>(&s)) {
            row.push_back(static_cast<char>(kInt)), put(row, *n);
        } else if (auto* d = std::get_if<double>(&s)) {
            row.push_back(static_cast<char>(kDouble)), put(row, *d);
        } else if (auto* c = std::get_if<Currency>(&s)) {
            row.push_back(static_cast<char>(kMoney)), put(row, c->raw());
        } else if (auto* t = std::get_if<DateTime>(&s)) {
            row.push_back(static_cast<char>(kDate)), put(row, t->serialSeconds());
            put(row, static_cast<int16_t>(t->millisecond()));
        } else if (auto* b = std::get_if<bool>(&s)) {
            row.push_back(static_cast<char>(*b ? kTrue : kFalse));
        } else if (auto* text = std::get_if<std::string>(&s)) {
            row.push_back(static_cast<char>(kText)), put(row, static_cast<uint32_t>(text->size()));
            row.insert(row.end(), text->begin(), text->end());
        } else {
            // Stores the index into `objects_`, not the value itself.
            row.push_back(static_cast<char>(kObject)), put(row, static_cast<uint32_t>(objects_.size()));
            objects_.push_back(v);
        }
    }
    // A row never spans blocks; a row larger than a block gets a block of its own.
    if (blocks_.empty() || used_ + row.size() > blockSizes_.back()) {
        // A 3 MiB row gets a 3 MiB block of its own, and the next row then starts a new block.
        const size_t size = std::max(kBlockSize, row.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        blockSizes_.push_back(size);
        used_ = 0;
    }
    Place at{static_cast<uint32_t>(blocks_.size() - 1), static_cast<uint32_t>(used_)};
    if (!row.empty()) std::memcpy(blocks_.back().get() + used_, row.data(), row.size());
    used_ += row.size();
    return at;
}

void RowStore::append(const std::vector<Variant>& values) {
    index_.push_back(write(values));
    deleted_.push_back(false);
}

void RowStore::replace(size_t row, const std::vector<Variant>& values) {
    // The new encoding is appended, and the old bytes and objects it used stay allocated.
    index_.at(row) = write(values);
}

const char* RowStore::start(size_t row) const {
    const Place& at = index_.at(row);
    return blocks_[at.block].get() + at.offset;
}

Variant RowStore::value(size_t row, size_t column) const {
    const char* p = start(row);
    // Decoding is linear in the column index, since each earlier value must be skipped.
    for (size_t i = 0; i < column; ++i)
        p = skip(p);
    switch (static_cast<unsigned char>(*p++)) {
    case kEmpty:
        return Variant();
    case kInt:
        return Variant(static_cast<long long>(take<int64_t>(p)));
    case kDouble:
        return Variant(take<double>(p));
    case kMoney:
        return Variant(Currency::fromRaw(take<int64_t>(p)));
    case kDate: {
        const int64_t secs = take<int64_t>(p);
        return Variant(DateTime::fromSerialSeconds(secs).withMillisecond(take<int16_t>(p)));
    }
    case kFalse:
        return Variant(false);
    case kTrue:
        return Variant(true);
    case kText: {
        const uint32_t n = take<uint32_t>(p);
        return Variant(std::string(p, n));
    }
    case kObject:
        return objects_.at(take<uint32_t>(p));
    // The null tag lands here as well.
    default:
        return Variant::null();
    }
}

std::vector<Variant> RowStore::values(size_t row) const {
    std::vector<Variant> out;
    out.reserve(width_);
    for (size_t i = 0; i < width_; ++i)
        out.push_back(value(row, i));
    return out;
}

void RowStore::keepRowsWhere(const std::function<bool(const std::vector<Variant>&)>& keep) {
    size_t to = 0;
    for (size_t r = 0; r < index_.size(); ++r) {
        // Rows marked deleted are also offered to the predicate. Kept rows keep their order and
        // their deleted flag.
        if (!keep(values(r))) continue;
        index_[to] = index_[r];
        deleted_[to] = deleted_[r];
        ++to;
    }
    index_.resize(to);
    deleted_.resize(to);
}

} // namespace ocnp::data

#pragma once
// The byte level of the Tabular Data Stream: little-endian integers, UCS-2 text, packets of at most the
// negotiated size with their 8-byte headers.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ocnp::tds {

// Packet types (the first byte of every packet header).
namespace packet {
constexpr uint8_t kSqlBatch = 0x01, kRpc = 0x03, kReply = 0x04, kAttention = 0x06, kTransaction = 0x0E,
                  kLogin7 = 0x10, kPrelogin = 0x12;
}

// A broken or unreadable stream: the session ends.
struct WireError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Message bytes as they are built, before they are cut into packets.
class Writer {
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    void raw(const void* p, size_t n) {
        auto* c = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), c, c + n);
    }
    void raw(std::string_view s) { raw(s.data(), s.size()); }
    // UCS-2 text without a length.
    void ucs2(std::string_view utf8) {
        for (char16_t c : utf8ToUtf16(utf8))
            u16(static_cast<uint16_t>(c));
    }
    // Text with a one-byte character count (B_VARCHAR).
    void bVarchar(std::string_view utf8) {
        std::u16string w = utf8ToUtf16(utf8);
        u8(static_cast<uint8_t>(std::min<size_t>(w.size(), 255)));
        for (size_t i = 0; i < w.size() && i < 255; ++i)
            u16(static_cast<uint16_t>(w[i]));
    }
    // Text with a two-byte character count (US_VARCHAR).
    void usVarchar(std::string_view utf8) {
        std::u16string w = utf8ToUtf16(utf8);
        u16(static_cast<uint16_t>(std::min<size_t>(w.size(), 65535)));
        for (size_t i = 0; i < w.size() && i < 65535; ++i)
            u16(static_cast<uint16_t>(w[i]));
    }
    size_t size() const { return bytes.size(); }
    void patchU16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }

private:
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Reads a message's payload front to back; running past the end is a WireError.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b, size_t at = 0) : b_(b), at_(at) {}
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::vector<uint8_t> bytes(size_t n) {
        need(n);
        std::vector<uint8_t> out(b_.begin() + static_cast<long>(at_),
                                 b_.begin() + static_cast<long>(at_ + n));
        at_ += n;
        return out;
    }
    std::string ucs2(size_t chars) {
        need(chars * 2);
        std::u16string w;
        for (size_t i = 0; i < chars; ++i)
            w.push_back(static_cast<char16_t>(u16()));
        return utf16ToUtf8(w);
    }
    std::string bVarchar() { return ucs2(u8()); }
    void skip(size_t n) {
        need(n);
        at_ += n;
    }
    size_t pos() const { return at_; }
    size_t left() const { return b_.size() - at_; }
    bool atEnd() const { return at_ >= b_.size(); }

private:
    void need(size_t n) const {
        if (at_ + n > b_.size()) throw WireError("mensaje TDS truncado");
    }
    uint64_t get(int n) {
        need(static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(b_[at_ + static_cast<size_t>(i)]) << (8 * i);
        at_ += static_cast<size_t>(n);
        return v;
    }
    const std::vector<uint8_t>& b_;
    size_t at_;
};

// What carries a link's bytes once the login has negotiated encryption (a TLS session over the socket);
// without one they go to the socket as they are.
class Transport {
public:
    virtual ~Transport() = default;
    // Up to `n` bytes, at least one; throws WireError when the client has gone.
    virtual size_t read(uint8_t* p, size_t n) = 0;
    virtual void write(const uint8_t* p, size_t n) = 0;
    // Bytes already taken from the socket and not yet read.
    virtual bool buffered() const = 0;
    // Told after each whole packet read; true when the transport ends with that packet (a client that
    // encrypts only its login packet).
    virtual bool endsAfterPacket() { return false; }
};

// One client's socket, read and written a whole message at a time.
class Link {
public:
    explicit Link(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    // The next message: its packet type and the payload of all its packets. Throws WireError when the
    // client has gone.
    uint8_t readMessage(std::vector<uint8_t>& payload);
    // Sends every whole packet's worth of the reply built so far and keeps the rest in `w` (rows reach
    // the client while a long result is still being read).
    void flushFull(Writer& w);
    // Sends all of `w` in packets that do not end the message (the link is cut right after) and empties it.
    void flushAll(Writer& w);
    // Sends all of `w` as the end of the reply message and empties it.
    void finish(Writer& w);
    // True when a packet is waiting to be read (an ATTENTION while rows are being sent).
    bool pending() const;
    // Sends `n` bytes as one message of packets of type `type` (the TLS handshake travels in PRELOGIN
    // packets).
    void sendMessage(uint8_t type, const uint8_t* p, size_t n);
    // From now on the link's bytes go through `t` (nullptr: the socket again). The link does not own it.
    void setTransport(Transport* t) { transport_ = t; }
    bool encrypted() const { return transport_ != nullptr; }
    void setPacketSize(size_t n) { packetSize_ = n < 512 ? 512 : n; }
    size_t packetSize() const { return packetSize_; }
    uint16_t spid = 51;

private:
    void readFully(uint8_t* p, size_t n);
    void sendPacket(uint8_t status, const uint8_t* body, size_t n, uint8_t type = packet::kReply);
    void sendBytes(const uint8_t* p, size_t n);
    int fd_;
    Transport* transport_ = nullptr;
    size_t packetSize_ = 4096;
    uint8_t packetId_ = 1;
};

} // namespace ocnp::tds

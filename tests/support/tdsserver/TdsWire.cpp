/*
 * Moves TDS messages between one client socket and the server. Incoming packets are read whole,
 * through a Transport such as TLS when one is set and straight from the socket otherwise, and
 * their bodies are joined into one payload. Replies are cut into packets of at most the negotiated
 * size, each with an 8-byte header holding status, length, spid and a wrapping one-byte packet id.
 * Also converts between UTF-8 and the UTF-16 used for the wire's UCS-2 text.
 */
#include "TdsWire.h"

#include "base/Cp1252.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ocnp::tds {

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const long decoded = decodeUtf8(s, i);
        // A sequence that does not decode becomes U+FFFD.
        uint32_t cp = decoded < 0 ? 0xFFFD : static_cast<uint32_t>(decoded);
        // Above the BMP a surrogate pair is made: U+1F600 gives 0xF600, so high 0xD800+0x3D=0xD83D
        // and low 0xDC00+0x200=0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = w[i];
        // A high surrogate joins the low one after it into one code point; an unpaired surrogate
        // goes to appendUtf8 as it is.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

void Link::readFully(uint8_t* p, size_t n) {
    // With a transport all n bytes come through it, since its read returns at least one byte or
    // throws; the socket loop serves only a link without one.
    while (n > 0 && transport_) {
        const size_t got = transport_->read(p, n);
        p += got;
        n -= got;
    }
    while (n > 0) {
        ssize_t got = ::recv(fd_, p, n, 0);
        // EINTR is retried; zero (the client closed) or any other error ends the session.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw WireError("el cliente cerró la conexión");
        p += got;
        n -= static_cast<size_t>(got);
    }
}

uint8_t Link::readMessage(std::vector<uint8_t>& payload) {
    payload.clear();
    uint8_t type = 0;
    for (;;) {
        uint8_t h[8];
        readFully(h, 8);
        type = h[0];
        // The big-endian length counts the 8-byte header too, so anything under 8 cannot be a
        // packet.
        const size_t length = (static_cast<size_t>(h[2]) << 8) | h[3];
        if (length < 8) throw WireError("paquete TDS de longitud no válida");
        const size_t at = payload.size();
        payload.resize(at + length - 8);
        readFully(payload.data() + at, length - 8);
        // Checked after each whole packet, so a login-only TLS session ends exactly at a packet
        // boundary and the next packet is read from the plain socket.
        if (transport_ && transport_->endsAfterPacket()) transport_ = nullptr;
        if (h[1] & 0x01) return type; // end of message
    }
}

namespace {
void sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw WireError("no se pudo escribir al cliente");
        p += put;
        n -= static_cast<size_t>(put);
    }
}
} // namespace

void Link::sendBytes(const uint8_t* p, size_t n) {
    if (transport_)
        transport_->write(p, n);
    else
        sendAll(fd_, p, n);
}

// One reply packet: its header (the status says whether the message ends with it) and `n` bytes of body.
void Link::sendPacket(uint8_t status, const uint8_t* body, size_t n, uint8_t type) {
    const size_t len = n + 8;
    std::vector<uint8_t> pkt{type,
                             status,
                             static_cast<uint8_t>(len >> 8),
                             static_cast<uint8_t>(len & 0xFF),
                             static_cast<uint8_t>(spid >> 8),
                             static_cast<uint8_t>(spid & 0xFF),
                             packetId_++,
                             0};
    pkt.insert(pkt.end(), body, body + n);
    sendBytes(pkt.data(), pkt.size());
}

void Link::sendMessage(uint8_t type, const uint8_t* p, size_t n) {
    const size_t body = packetSize_ - 8;
    // do-while so an empty message still sends one end-of-message packet. With 4096-byte packets
    // and 5000 bytes: 4088 with status 0, then 912 with 0x01.
    do {
        const size_t part = std::min(n, body);
        sendPacket(part == n ? 0x01 : 0x00, p, part, type);
        p += part;
        n -= part;
    } while (n > 0);
}

void Link::flushFull(Writer& w) {
    const size_t body = packetSize_ - 8;
    size_t at = 0;
    // Strictly greater: a remainder of exactly one packet's body stays in w, so finish can still
    // send it flagged as the message's end.
    while (w.bytes.size() - at > body) {
        sendPacket(0x00, w.bytes.data() + at, body);
        at += body;
    }
    w.bytes.erase(w.bytes.begin(), w.bytes.begin() + static_cast<long>(at));
}

void Link::flushAll(Writer& w) {
    flushFull(w);
    if (w.bytes.empty()) return;
    sendPacket(0x00, w.bytes.data(), w.bytes.size());
    w.bytes.clear();
}

void Link::finish(Writer& w) {
    flushFull(w);
    // Sent even with an empty body, so every reply ends with an end-of-message packet.
    sendPacket(0x01, w.bytes.data(), w.bytes.size());
    w.bytes.clear();
}

bool Link::pending() const {
    // Bytes the TLS layer already holds are invisible to poll on the socket, so they are checked
    // first; the zero timeout means poll never waits.
    if (transport_ && transport_->buffered()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

} // namespace ocnp::tds

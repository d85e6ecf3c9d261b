#pragma once
// Encryption as SQL Server negotiates it with a certificate: PRELOGIN's encryption option answered as the
// server's settings and the client's offer decide, the TLS handshake carried inside PRELOGIN packets, then
// either the login packet alone or the whole session over TLS. The server keeps a record of what each
// login negotiated, which the control port reads (`tls ...`).
#include "TdsWire.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ocnp::tds {

// Values of PRELOGIN's ENCRYPTION option.
namespace encrypt {
constexpr uint8_t kOff = 0, kOn = 1, kNotSupported = 2, kRequired = 3;
}

// What a login goes on with after PRELOGIN.
enum class Encryption {
    None,      // plain TDS throughout
    LoginOnly, // the LOGIN7 packet over TLS, then plain TDS again
    Session,   // everything after the handshake over TLS
    Refused,   // the client will not encrypt and the server requires it: the connection ends
};

class TlsSession;

// The ENCRYPTION option of a client's PRELOGIN message (ENCRYPT_NOT_SUP when it has none).
uint8_t preloginEncryption(const std::vector<uint8_t>& payload);

// The server's certificate and its encryption setting, shared by every session.
class TlsServer {
public:
    TlsServer();
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Loads the certificate and its private key (PEM files); false with `error` set when they cannot be used.
    bool load(const std::string& certificateFile, const std::string& keyFile, std::string& error);
    bool hasCertificate() const { return ctx_ != nullptr; }
    // The server requires encryption of every session (SQL Server's "Force Encryption").
    bool forced = false;

    // The answer to the client's PRELOGIN encryption byte, and what the login goes on with.
    struct Answer {
        uint8_t option;
        Encryption mode;
    };
    Answer answer(uint8_t clientOption) const;

    // Runs the TLS handshake with the client inside PRELOGIN packets on `link` (still plain), as a client
    // does it after PRELOGIN; returns the session through which the link then goes. Throws WireError when
    // the handshake fails (the client refused the certificate, or went away).
    std::unique_ptr<TlsSession> handshake(Link& link, Encryption mode);

    // The server's own record of its logins: how each login packet arrived and how the session went on.
    void recordLogin(Encryption mode);
    void recordRequest(bool encrypted);
    // A control-port command after its verb `tls`: "logins" (login packets that arrived over TLS),
    // "sessions" (logins whose whole session is encrypted), "plain-logins", "plain-requests",
    // "tls-requests" (requests after the login, read in the clear or over TLS). Answers "ok <n>".
    std::string command(const std::string& what) const;

    // Writes a new self-signed certificate for `name` (valid for 127.0.0.1 and localhost too) and its key;
    // false with `error` set on failure.
    static bool makeCertificate(const std::string& certificateFile, const std::string& keyFile,
                                const std::string& name, std::string& error);

private:
    struct Ctx;
    Ctx* ctx_ = nullptr;
    std::atomic<long> tlsLogins_{0}, encryptedSessions_{0}, plainLogins_{0}, plainRequests_{0},
        tlsRequests_{0};
};

// One client's TLS session over its socket, once the handshake is done.
class TlsSession : public Transport {
public:
    ~TlsSession() override;
    size_t read(uint8_t* p, size_t n) override;
    void write(const uint8_t* p, size_t n) override;
    bool buffered() const override;
    bool endsAfterPacket() override { return loginOnly_; }

private:
    friend class TlsServer;
    struct State;
    TlsSession(std::unique_ptr<State> s, bool loginOnly);
    std::unique_ptr<State> s_;
    bool loginOnly_;
};

} // namespace ocnp::tds

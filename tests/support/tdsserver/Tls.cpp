#include "Tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace ocnp::tds {

namespace {

// The last OpenSSL error as text (and the queue emptied), for messages.
std::string sslError(const std::string& what) {
    std::string out = what;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        out += std::string(": ") + buf;
    }
    return out;
}

void sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw WireError("no se pudo escribir al cliente");
        p += put;
        n -= static_cast<size_t>(put);
    }
}

} // namespace

uint8_t preloginEncryption(const std::vector<uint8_t>& b) {
    // Options of five bytes each (token, offset and length big-endian), up to the terminator 0xFF.
    for (size_t i = 0; i + 5 <= b.size() && b[i] != 0xFF; i += 5) {
        const size_t at = (static_cast<size_t>(b[i + 1]) << 8) | b[i + 2];
        const size_t len = (static_cast<size_t>(b[i + 3]) << 8) | b[i + 4];
        if (b[i] == 1 && len >= 1 && at < b.size()) return b[at];
    }
    return encrypt::kNotSupported;
}

struct TlsServer::Ctx {
    SSL_CTX* ctx = nullptr;
    ~Ctx() { SSL_CTX_free(ctx); }
};

// The session's SSL object with its two memory BIOs: what the client sent goes into `in`, what OpenSSL
// writes for the client is taken from `out` and sent (inside PRELOGIN packets during the handshake, on the
// socket as it is after it).
struct TlsSession::State {
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
    int fd = -1;

    State(SSL_CTX* ctx, int socket)
        : ssl(SSL_new(ctx)), in(BIO_new(BIO_s_mem())), out(BIO_new(BIO_s_mem())), fd(socket) {
        BIO_set_mem_eof_return(in, -1); // an empty input is "wait for more", not the end
        SSL_set_bio(ssl, in, out);      // the SSL object owns both from here
        SSL_set_accept_state(ssl);
    }
    ~State() { SSL_free(ssl); }

    std::vector<uint8_t> takeOutput() {
        std::vector<uint8_t> bytes(static_cast<size_t>(BIO_ctrl_pending(out)));
        if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    void flushToSocket() {
        const auto bytes = takeOutput();
        if (!bytes.empty()) sendAll(fd, bytes.data(), bytes.size());
    }
    // Reads what the socket has (waiting for it) into the SSL object's input.
    void fillFromSocket() {
        uint8_t buf[16384];
        for (;;) {
            const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) throw WireError("el cliente cerró la conexión");
            BIO_write(in, buf, static_cast<int>(got));
            return;
        }
    }
};

TlsServer::TlsServer() = default;

TlsServer::~TlsServer() {
    delete ctx_;
}

bool TlsServer::load(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
    auto c = std::make_unique<Ctx>();
    c->ctx = SSL_CTX_new(TLS_server_method());
    if (!c->ctx) {
        error = sslError("SSL_CTX_new");
        return false;
    }
    // SQL Server speaks TLS 1.2 at most inside TDS 7.x's PRELOGIN (TLS 1.3 comes with TDS 8's strict mode).
    SSL_CTX_set_min_proto_version(c->ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(c->ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(c->ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(c->ctx, certificateFile.c_str()) != 1) {
        error = sslError("certificado " + certificateFile);
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(c->ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(c->ctx) != 1) {
        error = sslError("clave " + keyFile);
        return false;
    }
    delete ctx_;
    ctx_ = c.release();
    return true;
}

TlsServer::Answer TlsServer::answer(uint8_t client) const {
    using encrypt::kNotSupported, encrypt::kOff, encrypt::kOn, encrypt::kRequired;
    if (!hasCertificate()) return {kNotSupported, Encryption::None}; // a client that requires it gives up
    if (client == kNotSupported)
        return forced ? Answer{kRequired, Encryption::Refused} : Answer{kNotSupported, Encryption::None};
    if (client == kOn || client == kRequired) return {kOn, Encryption::Session};
    // The client offers encryption without asking for it: the login packet goes over TLS in any case.
    return forced ? Answer{kRequired, Encryption::Session} : Answer{kOff, Encryption::LoginOnly};
}

std::unique_ptr<TlsSession> TlsServer::handshake(Link& link, Encryption mode) {
    if (!ctx_) throw WireError("el servidor no tiene certificado");
    auto state = std::make_unique<TlsSession::State>(ctx_->ctx, link.fd());
    std::vector<uint8_t> payload;
    for (;;) {
        const int r = SSL_do_handshake(state->ssl);
        const auto reply = state->takeOutput();
        if (!reply.empty()) link.sendMessage(packet::kPrelogin, reply.data(), reply.size());
        if (r == 1) break;
        if (SSL_get_error(state->ssl, r) != SSL_ERROR_WANT_READ)
            throw WireError(sslError("negociación TLS fallida"));
        // The client's handshake messages come as the payload of PRELOGIN packets.
        const uint8_t type = link.readMessage(payload);
        if (type != packet::kPrelogin) throw WireError("negociación TLS: paquete TDS inesperado");
        BIO_write(state->in, payload.data(), static_cast<int>(payload.size()));
    }
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(state), mode == Encryption::LoginOnly));
}

void TlsServer::recordLogin(Encryption mode) {
    if (mode == Encryption::LoginOnly || mode == Encryption::Session)
        ++tlsLogins_;
    else
        ++plainLogins_;
    if (mode == Encryption::Session) ++encryptedSessions_;
}

void TlsServer::recordRequest(bool encrypted) {
    ++(encrypted ? tlsRequests_ : plainRequests_);
}

std::string TlsServer::command(const std::string& what) const {
    const std::atomic<long>* n = what == "logins"           ? &tlsLogins_
                                 : what == "sessions"       ? &encryptedSessions_
                                 : what == "plain-logins"   ? &plainLogins_
                                 : what == "plain-requests" ? &plainRequests_
                                 : what == "tls-requests"   ? &tlsRequests_
                                                            : nullptr;
    return n ? "ok " + std::to_string(n->load()) : "error tls: " + what + " desconocido";
}

bool TlsServer::makeCertificate(const std::string& certificateFile, const std::string& keyFile,
                                const std::string& name, std::string& error) {
    // An elliptic-curve key: made in a millisecond, where an RSA key of 2048 bits takes up to seconds on a
    // busy machine (the handshake and the checks are the same for both).
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        X509_set_version(cert, 2);
        uint8_t serial[8];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7F;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, subject); // self-signed, as most site servers' certificates are
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        const std::string san =
            (name == "localhost" ? "" : "DNS:" + name + ",") + "DNS:localhost,IP:127.0.0.1";
        for (auto [nid, value] : {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_subject_alt_name, san.c_str()}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = std::fopen(certificateFile.c_str(), "w");
        FILE* k = std::fopen(keyFile.c_str(), "w");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    if (!ok) error = sslError("no se pudo crear el certificado");
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TlsSession::TlsSession(std::unique_ptr<State> s, bool loginOnly) : s_(std::move(s)), loginOnly_(loginOnly) {}

TlsSession::~TlsSession() = default;

size_t TlsSession::read(uint8_t* p, size_t n) {
    for (;;) {
        const int r = SSL_read(s_->ssl, p, static_cast<int>(n));
        s_->flushToSocket(); // an alert or other record OpenSSL answers on its own
        if (r > 0) return static_cast<size_t>(r);
        const int e = SSL_get_error(s_->ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            s_->fillFromSocket();
            continue;
        }
        if (e == SSL_ERROR_ZERO_RETURN) throw WireError("el cliente cerró la sesión TLS");
        throw WireError(sslError("lectura TLS"));
    }
}

void TlsSession::write(const uint8_t* p, size_t n) {
    while (n > 0) {
        const int r = SSL_write(s_->ssl, p, static_cast<int>(n));
        if (r <= 0) throw WireError(sslError("escritura TLS"));
        s_->flushToSocket();
        p += r;
        n -= static_cast<size_t>(r);
    }
}

bool TlsSession::buffered() const {
    return SSL_pending(s_->ssl) > 0 || BIO_ctrl_pending(s_->in) > 0;
}

} // namespace ocnp::tds

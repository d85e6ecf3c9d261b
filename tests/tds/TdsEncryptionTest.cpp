// Encryption as a site's SQL Server negotiates it with FreeTDS: a server with a certificate gets the login
// packet over TLS even from a client that only offers encryption, a server that requires it gets the whole
// session encrypted, and a client that refuses it, or does not trust the certificate, is refused with the
// driver's error. What was negotiated is read from the server's own record, not guessed from a login that
// worked.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "support/TdsServerTls.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

namespace ocnp::data {
namespace {

using ocnp::testing::freetdsConf;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TdsCertificate;
using ocnp::testing::TdsServer;
using ocnp::testing::TempDir;
using ocnp::testing::tlsCount;

// What FreeTDS 1.3 reports when the login ends on encryption (refused by one side, or a certificate it
// does not trust): the same two records in every case, the second one's native error 20002.
const char* const kEncryptionFailed = "08001 0 [FreeTDS][SQL Server]Unable to connect to data source\n"
                                      "01000 20002 [FreeTDS][SQL Server]Adaptive Server connection failed\n";

enum class ServerSide { NoCertificate, Offers, Requires };

class TdsEncryption : public ::testing::Test {
protected:
    // Starts the server as `side` says over a folder with one database, PRUEBA.
    void start(ServerSide side) {
        ocnp::testing::execSql(dir_.file("PRUEBA.db"), "SELECT 1");
        std::vector<std::string> options;
        if (side != ServerSide::NoCertificate) {
            ASSERT_TRUE(cert_.ok()) << "no se pudo crear el certificado de prueba";
            options = cert_.serverOptions(side == ServerSide::Requires ? TdsCertificate::Require
                                                                       : TdsCertificate::Offer);
        }
        server_ = std::make_unique<TdsServer>(dir_.str(), std::vector<std::string>{"PRUEBA:PRUEBA"}, options);
        OCNP_NEEDS_SERVER(*server_, TdsServer::required());
    }

    // The system's own connection string when `encryption` is empty; else the FreeTDS driver's string with
    // its Encryption keyword.
    std::string connectionString(const std::string& encryption) const {
        if (encryption.empty()) return server_->connectionString("PRUEBA", "PRUEBA", "PRUEBA");
        return "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(server_->port()) +
               ";Database=PRUEBA;UID=PRUEBA;PWD=PRUEBA;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=" +
               encryption + ";";
    }

    // Opens `cs` and runs one statement; empty when it worked, else the driver's records, one a line
    // ("STATE native text").
    std::string openAndQuery(const std::string& cs) {
        conn_ = Connection::create();
        try {
            conn_->open(cs);
            auto rs = conn_->execute("SELECT 41 + 1");
            EXPECT_EQ(rs->field(0).value().toString(), "42");
            return {};
        } catch (const DbException& e) {
            std::ostringstream out;
            for (const auto& r : conn_->errors())
                out << r.sqlState << " " << r.nativeError << " " << r.engineText << "\n"; // the driver's words
            return out.str().empty() ? std::string(e.what()) + "\n" : out.str();
        }
    }

    TempDir dir_, certDir_;
    TdsCertificate cert_{certDir_.str()};
    std::unique_ptr<TdsServer> server_;
    ConnectionPtr conn_;
};

// Each row: the server's side, the client's Encryption keyword ("" is the system's own connection string,
// which leaves FreeTDS's default: it offers encryption), whether the login works, and then what the
// server recorded: logins whose login packet came over TLS, logins encrypted throughout.
struct Negotiation {
    ServerSide server;
    const char* client;
    bool connects;
    long tlsLogins, encryptedSessions;
};

TEST_F(TdsEncryption, ServerAndClientSettingsNegotiateAsSqlServerDoes) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's certificate options and its record of each login");
    const Negotiation table[] = {
        {ServerSide::NoCertificate, "", true, 0, 0},
        {ServerSide::NoCertificate, "require", false, 0, 0}, // the client gives up: the server cannot encrypt
        {ServerSide::Offers, "", true, 1, 0},                // login packet over TLS, then plain TDS
        {ServerSide::Offers, "request", true, 1, 0},
        {ServerSide::Offers, "off", true, 0, 0},
        {ServerSide::Offers, "require", true, 1, 1},
        {ServerSide::Requires, "", true, 1, 1},
        {ServerSide::Requires, "off", false, 0, 0}, // the server ends the connection after PRELOGIN
        {ServerSide::Requires, "require", true, 1, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE("servidor " + std::to_string(static_cast<int>(row.server)) +
                     ", Encryption=" + row.client);
        start(row.server);
        if (!server_ || !server_->skipReason().empty()) return;
        const std::string errors = openAndQuery(connectionString(row.client));
        EXPECT_EQ(errors, row.connects ? "" : kEncryptionFailed);
        EXPECT_EQ(tlsCount(*server_, "logins"), row.tlsLogins);
        EXPECT_EQ(tlsCount(*server_, "sessions"), row.encryptedSessions);
        if (row.connects) {
            EXPECT_EQ(tlsCount(*server_, "plain-logins"), 1 - row.tlsLogins);
            // The statement went over TLS exactly when the whole session is encrypted.
            EXPECT_EQ(tlsCount(*server_, "tls-requests") > 0, row.encryptedSessions == 1);
            EXPECT_EQ(tlsCount(*server_, "plain-requests") > 0, row.encryptedSessions == 0);
        }
        conn_.reset();
        server_.reset();
    }
}

// FreeTDS checks the certificate only against the CA file of its freetds.conf entry: the server's own
// self-signed certificate there is trusted, another one is not, and the login fails before it is sent.
TEST_F(TdsEncryption, ASelfSignedCertificateIsRefusedUnlessTrusted) {
    OCNP_TDS_TEST_SERVER_ONLY("the test server's own certificate");
    start(ServerSide::Offers);
    if (!server_ || !server_->skipReason().empty()) return;
    TdsCertificate stranger(certDir_.str(), "otro");
    ASSERT_TRUE(stranger.ok());
    const std::string conf = certDir_.file("freetds.conf");
    const ScopedEnv env("FREETDSCONF", conf);
    const std::string cs = "Driver={FreeTDS};Servername=OCNPTLS;Database=PRUEBA;UID=PRUEBA;PWD=PRUEBA;";

    freetdsConf(conf, "OCNPTLS", server_->port(), stranger.certificate());
    const std::string refused = openAndQuery(cs);
    EXPECT_EQ(refused, kEncryptionFailed);
    EXPECT_EQ(tlsCount(*server_, "logins"), 0) << "the login packet was never sent";
    EXPECT_EQ(tlsCount(*server_, "plain-logins"), 0);

    freetdsConf(conf, "OCNPTLS", server_->port(), cert_.certificate());
    EXPECT_EQ(openAndQuery(cs), "");
    EXPECT_EQ(tlsCount(*server_, "sessions"), 1);
}

} // namespace
} // namespace ocnp::data

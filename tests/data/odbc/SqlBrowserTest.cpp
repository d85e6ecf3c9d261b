// Reading the SQL Server Browser's answer (SVR_RESP) for a named instance.
#include "data/engines/odbc/SqlBrowser.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>

namespace ocnp::data::odbc {
namespace {

std::string answer(const std::string& data) {
    std::string out(1, '\x05');
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    return out + data;
}

TEST(SqlBrowserAnswer, GivesTheTcpPortOfTheInstanceAskedFor) {
    struct Case {
        std::string answer;
        const char* instance;
        std::optional<int> port;
    } cases[] = {
        {answer("ServerName;SRV;InstanceName;INSTANCIA;IsClustered;No;Version;15.0.2000.5;tcp;49172;;"),
         "instancia", 49172},
        {answer("ServerName;SRV;InstanceName;OTRA;IsClustered;No;Version;15.0;tcp;1500;;"), "INSTANCIA",
         std::nullopt},
        // An answer listing several instances.
        {answer("ServerName;SRV;InstanceName;OTRA;IsClustered;No;tcp;1500;;"
                "ServerName;SRV;InstanceName;INSTANCIA;IsClustered;No;tcp;1600;;"),
         "INSTANCIA", 1600},
        // Named pipes only: no TCP port to go to.
        {answer("ServerName;SRV;InstanceName;INSTANCIA;IsClustered;No;np;\\\\SRV\\pipe\\sql\\query;;"),
         "INSTANCIA", std::nullopt},
        {answer("ServerName;SRV;InstanceName;INSTANCIA;tcp;99999;;"), "INSTANCIA", std::nullopt},
        {std::string("\x04INSTANCIA"), "INSTANCIA", std::nullopt},
        {std::string(), "INSTANCIA", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portInAnswer(c.answer, c.instance), c.port) << c.answer;
}

#ifndef _WIN32
// The lookup's socket takes answers from any address, and still learns at once that a host has no
// browser at all (the port is unreachable), instead of waiting out its limit.
TEST(SqlBrowserLookup, AHostWithoutABrowserSaysSoAtOnce) {
    // A UDP port of this machine that nobody listens on: bound, its number read, then closed.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    const auto start = std::chrono::steady_clock::now();
    const InstanceLookup found = findInstancePort("127.0.0.1", "INSTANCIA", std::chrono::seconds(3), ntohs(a.sin_port));
    EXPECT_EQ(found.outcome, InstanceLookup::Outcome::Refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
#endif

} // namespace
} // namespace ocnp::data::odbc

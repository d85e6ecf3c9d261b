// Reading the SQL Server Browser's answer (SVR_RESP) for a named instance.
#include "data/engines/odbc/SqlBrowser.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace ocnp::data::odbc

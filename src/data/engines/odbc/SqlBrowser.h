#pragma once
// The SQL Server Browser service's answer for a named instance (SSRP, UDP port 1434): the instance's TCP
// port, asked with a time limit of our own. FreeTDS asks it itself sixteen times a second apart and
// whatever the login time-out, so an instance whose browser never answers would hold every open for 16 s.
#include <chrono>
#include <optional>
#include <string>

namespace ocnp::data::odbc {

struct InstanceLookup {
    enum class Outcome { Found, NoAnswer, Refused, UnknownHost } outcome = Outcome::NoAnswer;
    int port = 0; // Found: the instance's TCP port
};

#ifndef _WIN32
// Asks `host`'s browser (UDP `browserPort`) for `instance` (CLNT_UCAST_INST), waiting at most `limit`.
// A browser that answers for another instance, or without a TCP port, is no answer.
InstanceLookup findInstancePort(const std::string& host, const std::string& instance,
                                std::chrono::milliseconds limit, int browserPort = 1434);
#endif

// The TCP port in a browser's answer (SVR_RESP: 0x05, a two-byte length, then
// "ServerName;S;InstanceName;I;IsClustered;No;Version;V;tcp;1433;;"), when it names `instance`.
std::optional<int> portInAnswer(const std::string& answer, const std::string& instance);

} // namespace ocnp::data::odbc

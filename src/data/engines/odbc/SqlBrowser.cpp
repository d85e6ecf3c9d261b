#include "data/engines/odbc/SqlBrowser.h"

#include "base/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace ocnp::data::odbc {

namespace {} // namespace

std::optional<int> portInAnswer(const std::string& answer, const std::string& instance) {
    if (answer.size() < 4 || static_cast<unsigned char>(answer[0]) != 0x05) return std::nullopt;
    // Name;value pairs; an empty name ends one instance's part (";;").
    std::vector<std::string> items;
    std::string cur;
    for (size_t i = 3; i < answer.size(); ++i) {
        if (answer[i] == ';') {
            items.push_back(cur);
            cur.clear();
        } else {
            cur += answer[i];
        }
    }
    bool named = false;
    std::optional<int> port;
    for (size_t i = 0; i < items.size();) {
        if (items[i].empty()) { // the next instance's part (an answer to a broadcast lists several)
            if (named && port) return port;
            named = false;
            port.reset();
            ++i;
            continue;
        }
        if (i + 1 >= items.size()) break;
        const std::string& value = items[i + 1];
        if (equalNoCase(items[i], "InstanceName")) named = equalNoCase(value, instance);
        if (equalNoCase(items[i], "tcp")) {
            char* end = nullptr;
            const long p = std::strtol(value.c_str(), &end, 10);
            if (!value.empty() && end && *end == '\0' && p > 0 && p <= 0xFFFF) port = static_cast<int>(p);
        }
        i += 2;
    }
    if (named && port) return port;
    return std::nullopt;
}

#ifndef _WIN32
InstanceLookup findInstancePort(const std::string& host, const std::string& instance,
                                std::chrono::milliseconds limit, int browserPort) {
    using Clock = std::chrono::steady_clock;
    InstanceLookup result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(browserPort).c_str(), &hints, &found) != 0 || !found) {
        result.outcome = InstanceLookup::Outcome::UnknownHost;
        return result;
    }
    // Not connected: a clustered or multi-homed server may answer from another of its addresses than the
    // one asked (a connected socket would drop that answer), and the driver's own lookup takes an answer
    // from anywhere too. IP_RECVERR still reports a host with no browser at all at once (port unreachable).
    sockaddr_storage to{};
    const socklen_t toLength = static_cast<socklen_t>(std::min<size_t>(found->ai_addrlen, sizeof to));
    std::memcpy(&to, found->ai_addr, toLength);
    const int family = found->ai_family;
    ::freeaddrinfo(found);
    const int fd = ::socket(family, SOCK_DGRAM, 0);
    if (fd < 0) return result;
    const int on = 1;
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    else
        ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    const std::string request = std::string(1, '\x04') + instance;
    const auto deadline = Clock::now() + limit;
    // Asked again after a third of the limit, should the first datagram be lost.
    auto nextSend = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        if (now >= nextSend) {
            if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         toLength) < 0 &&
                errno == ECONNREFUSED) {
                result.outcome = InstanceLookup::Outcome::Refused;
                break;
            }
            nextSend = now + limit / 3;
        }
        const auto wait = std::min(deadline, nextSend) - Clock::now();
        pollfd p{fd, POLLIN, 0};
        const int ready =
            ::poll(&p, 1,
                   static_cast<int>(std::max<long long>(
                       1, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, nullptr, nullptr); // from any address
        if (n < 0) {
            if (errno == ECONNREFUSED) {
                result.outcome = InstanceLookup::Outcome::Refused;
                break;
            }
            // Another report (a host or network unreachable on the way): off the error queue, so that the
            // wait goes on rather than waking at once again.
            char control[512];
            msghdr report{};
            report.msg_control = control;
            report.msg_controllen = sizeof control;
            ::recvmsg(fd, &report, MSG_ERRQUEUE | MSG_DONTWAIT);
            continue;
        }
        if (auto port = portInAnswer(std::string(buf, static_cast<size_t>(n)), instance)) {
            result.outcome = InstanceLookup::Outcome::Found;
            result.port = *port;
            break;
        }
    }
    ::close(fd);
    return result;
}
#endif

} // namespace ocnp::data::odbc

#pragma once
// A TCP proxy on a loopback port that holds every byte for a fixed time in each direction, as a wide-area
// link does: a request and its answer then take twice that time more, whatever their size. Bytes keep
// their order and their pace; only their arrival moves. Connections end as the other side ends them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ocnp::bench {

class DelayProxy {
public:
    using Clock = std::chrono::steady_clock;

    // Forwards a loopback port of its own to 127.0.0.1:`upstreamPort`, holding each direction `oneWay`.
    DelayProxy(int upstreamPort, std::chrono::milliseconds oneWay) : upstream_(upstreamPort), delay_(oneWay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
            throw std::runtime_error("delay proxy: cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { acceptLoop(); }).detach();
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    // The listener is left open until the process ends: its detached threads may still use it.

    int port() const { return port_; }

private:
    // One direction of one connection: what was read, each chunk with the time it may go on.
    struct Direction {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::pair<Clock::time_point, std::vector<char>>> queue; // an empty chunk: the end
    };
    struct Link {
        int client = -1, server = -1;
        ~Link() {
            if (client >= 0) ::close(client);
            if (server >= 0) ::close(server);
        }
    };

    void acceptLoop() {
        for (;;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            auto link = std::make_shared<Link>();
            link->client = c;
            link->server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(upstream_));
            if (::connect(link->server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
            int one = 1;
            ::setsockopt(link->client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(link->server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            pipe(link, link->client, link->server);
            pipe(link, link->server, link->client);
        }
    }

    void pipe(const std::shared_ptr<Link>& link, int from, int to) {
        auto d = std::make_shared<Direction>();
        std::thread([link, d, from, this] {
            std::vector<char> buf(65536);
            for (;;) {
                const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
                std::lock_guard<std::mutex> lock(d->mu);
                d->queue.emplace_back(Clock::now() + delay_,
                                      n > 0 ? std::vector<char>(buf.begin(), buf.begin() + n) : std::vector<char>{});
                d->cv.notify_one();
                if (n <= 0) return;
            }
        }).detach();
        std::thread([link, d, from, to] {
            for (;;) {
                std::unique_lock<std::mutex> lock(d->mu);
                d->cv.wait(lock, [&] { return !d->queue.empty(); });
                auto [due, bytes] = std::move(d->queue.front());
                d->queue.pop_front();
                lock.unlock();
                std::this_thread::sleep_until(due);
                if (bytes.empty()) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
                for (size_t sent = 0; sent < bytes.size();) {
                    const ssize_t n = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) {
                        ::shutdown(from, SHUT_RDWR); // the reader sees the end and queues it
                        return;
                    }
                    sent += static_cast<size_t>(n);
                }
            }
        }).detach();
    }

    int upstream_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = 0;
};

} // namespace ocnp::bench

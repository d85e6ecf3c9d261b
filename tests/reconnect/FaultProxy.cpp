/*
 * A relay that tests use to break connections to a database server on loopback. It has one
 * background thread, which polls a wake pipe, the listener and both ends of every link, copying
 * bytes between them. Callers pass CutAll and Stop through request, which posts the command under
 * m_, writes to the pipe and waits on done_ until served_ catches up. refusing_ and armed_ are
 * atomics that the thread reads without being woken. Cuts reset sockets with a zero linger time,
 * so each peer's next read or write fails at once.
 */
#include "reconnect/FaultProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace ocnp::testing {

namespace {

// Connections beyond this many open links are refused.
constexpr size_t kMaxLinks = 32;
// Bounds each poll in run, so the loop returns to the command check at least this often.
constexpr int kPollMs = 200;

// The message carries errno as a number.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("FaultProxy: " + what + ": " + std::to_string(errno));
}

// Port 0 asks the system for any free port.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A reset instead of an orderly close: the peer's next read or write fails at once, as when the
// network drops a server.
void resetAndClose(int fd) {
    // Negative descriptors are skipped, so closeLink can pass both ends as they are.
    if (fd < 0) return;
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// Loops until all n bytes are sent, because send may take only part. MSG_NOSIGNAL makes a closed
// peer give an error instead of SIGPIPE. When the socket is full, it waits up to 5 s for room.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd pf{fd, POLLOUT, 0};
                if (::poll(&pf, 1, 5000) <= 0) return false;
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

FaultProxy::FaultProxy(int targetPort) : targetPort_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(0);
    // Binding to port 0 and then reading the address back gives the port that port() reports.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) fail("bind");
    if (::listen(listener_, 16) < 0) fail("listen");
    socklen_t len = sizeof a;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) < 0) fail("getsockname");
    port_ = ntohs(a.sin_port);
    int p[2];
    // The pipe is non-blocking, so wake never blocks its caller and the drain in run stops once it
    // is empty.
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) < 0) fail("pipe");
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
    // The thread starts last, after every descriptor it uses is open.
    thread_ = std::thread([this] { run(); });
}

// Stop makes the thread close its links gently and return. The listener and pipe are closed only
// after the join.
FaultProxy::~FaultProxy() {
    request(Command::Stop);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void FaultProxy::wake() {
    char c = 1;
    // A failed write is ignored: it can only fail when the pipe is already full, and then the
    // thread is already due to wake.
    [[maybe_unused]] auto r = ::write(wakeWrite_, &c, 1);
}

// Each call takes the next ticket and waits until served_ reaches it. The thread sets served_ to
// requested_, so one pass answers every waiting caller, and only the last posted command runs.
void FaultProxy::request(Command c) {
    std::unique_lock lock(m_);
    // With no thread to serve the command, waiting would never end, so it returns at once.
    if (served_ == requested_ && !thread_.joinable()) return;
    pending_ = c;
    const unsigned long ticket = ++requested_;
    wake();
    done_.wait(lock, [&] { return served_ >= ticket; });
}

void FaultProxy::cutAll() {
    request(Command::CutAll);
}

void FaultProxy::setRefusing(bool refusing) {
    // Takes effect at the next accepted connection, without waking the thread.
    refusing_ = refusing;
}

void FaultProxy::cutWhenClientSends(const std::string& marker, bool thenRefuse, int times) {
    std::lock_guard lock(m_);
    marker_ = marker;
    refuseAfterCut_ = thenRefuse;
    armed_ = times;
}

// After this, both ends are -1, so closing the link a second time does nothing.
void FaultProxy::closeLink(Link& l, bool reset) {
    if (reset) {
        resetAndClose(l.client);
        resetAndClose(l.server);
    } else {
        if (l.client >= 0) ::close(l.client);
        if (l.server >= 0) ::close(l.server);
    }
    l.client = l.server = -1;
}

void FaultProxy::closeAll(bool reset) {
    for (auto& l : links_)
        closeLink(l, reset);
    links_.clear();
}

// The marker is looked for within each received chunk of up to 16 KiB on its own.
FaultProxy::Relayed FaultProxy::relay(int from, int to, bool fromClient) {
    char buf[16384];
    ssize_t n = ::recv(from, buf, sizeof buf, 0);
    // A return of 0 means the peer closed; EINTR and EAGAIN only mean there is nothing to read
    // yet.
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN) ? Relayed::Ok : Relayed::Closed;
    // armed_ is read before locking, so traffic never takes m_ while nothing is armed.
    if (fromClient && armed_ > 0) {
        std::lock_guard lock(m_);
        // An empty marker matches every chunk, because finding an empty view always succeeds.
        if (std::string_view(buf, static_cast<size_t>(n)).find(marker_) != std::string_view::npos) {
            --armed_;
            if (refuseAfterCut_) refusing_ = true;
            // The chunk is not forwarded; run resets every link when it sees Cut.
            return Relayed::Cut;
        }
    }
    return writeAll(to, buf, static_cast<size_t>(n)) ? Relayed::Ok : Relayed::Closed;
}

void FaultProxy::run() {
    for (;;) {
        {
            std::lock_guard lock(m_);
            // Commands are handled before polling, under m_, so callers waiting in request are
            // released at once.
            if (served_ < requested_) {
                Command c = pending_;
                pending_ = Command::None;
                if (c == Command::CutAll) {
                    // A cut counts only when there were links to reset.
                    if (!links_.empty()) ++cuts_;
                    closeAll(true);
                }
                served_ = requested_;
                done_.notify_all();
                if (c == Command::Stop) {
                    // Stop closes links without a reset, after notifying, and ends the thread.
                    closeAll(false);
                    return;
                }
            }
        }

        // Slot 0 is the wake pipe, slot 1 the listener, and link i uses slots 2+2i for the client
        // and 3+2i for the server.
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listener_, POLLIN, 0});
        for (const auto& l : links_) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        int r = ::poll(fds.data(), fds.size(), kPollMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Every pending wake byte is read, so the next poll does not return at once for the same
        // wake.
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // Refused connections are accepted and then reset, so the client sees a broken
                // connection, not a wait.
                if (refusing_ || links_.size() >= kMaxLinks) {
                    ++refused_;
                    resetAndClose(c);
                } else {
                    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in a = loopback(targetPort_);
                    // The connect to the target blocks; if it fails, the client is reset and
                    // counted as refused.
                    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
                        if (s >= 0) ::close(s);
                        ++refused_;
                        resetAndClose(c);
                    } else {
                        // TCP_NODELAY forwards small messages without the delay that batching
                        // would add.
                        int one = 1;
                        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        links_.push_back({c, s});
                        ++accepted_;
                    }
                }
            }
        }
        // Links are looked at in the order polled; links accepted just now are polled next round.
        bool cutNow = false;
        std::vector<size_t> dead;
        // The size check skips links pushed after fds was built. With one old link and one new,
        // fds holds 4 slots, so i = 1 would need slot 5 and stops the loop.
        for (size_t i = 0; i < links_.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            const pollfd& pc = fds[2 + 2 * i];
            const pollfd& ps = fds[2 + 2 * i + 1];
            if (pc.revents & (POLLIN | POLLHUP | POLLERR)) {
                Relayed r = relay(links_[i].client, links_[i].server, true);
                if (r == Relayed::Cut) {
                    cutNow = true;
                    // No other link is relayed this round, since all are about to be reset.
                    break;
                }
                if (r == Relayed::Closed) {
                    dead.push_back(i);
                    continue;
                }
            }
            if (ps.revents & (POLLIN | POLLHUP | POLLERR)) {
                // Only client data can give Cut, so any result other than Ok here means the link
                // closed.
                if (relay(links_[i].server, links_[i].client, false) != Relayed::Ok) dead.push_back(i);
            }
        }
        if (cutNow) {
            ++cuts_;
            closeAll(true);
            continue;
        }
        // Removing from the back keeps the indexes still to be removed valid.
        for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
            closeLink(links_[*it], false);
            links_.erase(links_.begin() + static_cast<long>(*it));
        }
    }
}

} // namespace ocnp::testing

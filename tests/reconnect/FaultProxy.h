#pragma once
// A TCP relay on 127.0.0.1 between the program and a database server, also on 127.0.0.1, that breaks
// the network on command: it cuts every open link, refuses new ones, or cuts the links as soon as a
// client sends given bytes (before the server sees them). One thread, bounded in links and buffers.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ocnp::testing {

class FaultProxy {
public:
    // Listens on an ephemeral loopback port and relays to 127.0.0.1:targetPort.
    explicit FaultProxy(int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }

    // Resets every open link (the client sees a broken connection). Returns when they are gone.
    void cutAll();
    // While refusing, new connections are accepted and reset at once (and counted as refused).
    void setRefusing(bool refusing);
    // The next chunk a client sends that holds `marker` (any chunk when empty) is dropped and every link
    // is reset: the server never sees it. With thenRefuse, new connections are refused from that moment.
    // With times > 1 it happens again on each of the next sends that hold the marker.
    void cutWhenClientSends(const std::string& marker, bool thenRefuse = false, int times = 1);

    int accepted() const { return accepted_.load(); }
    int refused() const { return refused_.load(); }
    int cuts() const { return cuts_.load(); }

private:
    struct Link {
        int client = -1;
        int server = -1;
    };
    enum class Command { None, CutAll, Stop };

    void run();
    void closeLink(Link& l, bool reset);
    void closeAll(bool reset);
    void wake();
    // Runs a command on the proxy's thread and waits for it.
    void request(Command c);
    enum class Relayed { Ok, Closed, Cut };
    Relayed relay(int from, int to, bool fromClient);

    int port_ = 0;
    int targetPort_ = 0;
    int listener_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::vector<Link> links_;

    std::mutex m_;
    std::condition_variable done_;
    Command pending_ = Command::None;
    unsigned long served_ = 0, requested_ = 0;
    std::string marker_;
    bool refuseAfterCut_ = false;

    std::atomic<bool> refusing_{false};
    std::atomic<int> armed_{0};
    std::atomic<int> accepted_{0}, refused_{0}, cuts_{0};
    std::thread thread_;
};

} // namespace ocnp::testing

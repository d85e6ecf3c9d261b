#pragma once
// The messages the server read and answered, per session: every one is a round trip for the client
// (the pre-login and the login included), which is what a test or a bench counts to see how often a
// program waits for the server.
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace ocnp::tds {

class RequestCount {
public:
    // One message read from session `spid` that the server answers.
    void answered(uint16_t spid) {
        std::lock_guard<std::mutex> lock(mu_);
        ++perSession_[spid];
    }

    // Session `spid` logged in to `database`.
    void loggedIn(uint16_t spid, const std::string& database) {
        std::lock_guard<std::mutex> lock(mu_);
        databases_[spid] = database;
    }

    // The control port's "requests" command:
    //   requests            the total since the last reset
    //   requests sessions   how many sessions sent any since the last reset
    //   requests list       "<spid>:<count>" for each of them, in the order they came
    //   requests databases  "<database>:<count>" for each of them, in the same order: the database its
    //                       login named ("?" for a session not logged in), which tells connections apart
    //                       whose logins run at the same time
    //   requests reset      starts counting again from zero
    std::string command(const std::string& what) {
        std::lock_guard<std::mutex> lock(mu_);
        if (what.empty()) {
            long total = 0;
            for (const auto& [spid, n] : perSession_)
                total += n;
            return "ok " + std::to_string(total);
        }
        if (what == "sessions") return "ok " + std::to_string(perSession_.size());
        if (what == "list") {
            std::ostringstream out;
            out << "ok";
            for (const auto& [spid, n] : perSession_)
                out << ' ' << spid << ':' << n;
            return out.str();
        }
        if (what == "databases") {
            std::ostringstream out;
            out << "ok";
            for (const auto& [spid, n] : perSession_) {
                const auto db = databases_.find(spid);
                out << ' ' << (db == databases_.end() ? std::string("?") : db->second) << ':' << n;
            }
            return out.str();
        }
        if (what == "reset") {
            perSession_.clear();
            return "ok 0";
        }
        return "error se espera sessions, list, databases o reset";
    }

private:
    std::mutex mu_;
    std::map<uint16_t, long> perSession_; // spids only grow, so this is also the order they came in
    std::map<uint16_t, std::string> databases_;
};

} // namespace ocnp::tds

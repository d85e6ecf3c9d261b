#pragma once
// A fresh folder under the temporary folder, removed with everything in it at the end of its scope.
// Under Wine a file a child process held may be let go a moment after the child's end: the removal is
// tried again for a short while.
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>

namespace ocnp::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("ocnp-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
#ifdef _WIN32
        constexpr int kAttempts = 20; // Wine lets go of a child's files a moment after it ended
#else
        constexpr int kAttempts = 1;
#endif
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
            if (!ec && !std::filesystem::exists(path_, ec)) return;
            if (attempt + 1 < kAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace ocnp::testing

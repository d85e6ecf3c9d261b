#pragma once
// What a bench counts of a run's output: the files below a folder, at any depth.
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace ocnp::bench {

// The regular files below `dir` (none when it cannot be read).
inline size_t filesUnder(const std::filesystem::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) ++n;
    return n;
}

} // namespace ocnp::bench

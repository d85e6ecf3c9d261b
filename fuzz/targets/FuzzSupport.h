#pragma once
// What the fuzz targets share: the regional settings a byte picks, and a private file for the readers
// that take a path.
#include "base/Regional.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ocnp::fuzz {

// The two conventions the suite meets: Spanish (comma decimals) and English (point decimals).
inline Regional regionalFor(uint8_t pick) {
    Regional r;
    if (pick & 1) {
        r.decimalSep = '.';
        r.groupSep = ',';
        r.dateOrder = DateOrder::MDY;
    }
    r.currencyDigits = pick >> 6; // 0..3
    return r;
}

// A file of this process holding exactly `bytes`; rewritten for every input.
inline std::string writeScratchFile(const std::string& name, const std::string& bytes) {
    static const std::string folder = [] {
        std::string dir = "/tmp/ocnp-fuzz-" + std::to_string(getpid());
        ::mkdir(dir.c_str(), 0700);
        // Gone when the process ends normally (a crash keeps it, with the input that caused it).
        std::atexit([] { std::filesystem::remove_all("/tmp/ocnp-fuzz-" + std::to_string(getpid())); });
        return dir;
    }();
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace ocnp::fuzz

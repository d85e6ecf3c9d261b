// Peak memory of the main job as the orders grow: the program in batch mode on the embedded demo databases
// with ORDERS orders of LINES lines per branch, a first run into empty folders and a second run over its
// own files (the daily case: every order unchanged), each run's peak resident memory and time as the
// system reports them for the child. Several sizes side by side show whether memory grows with the
// orders. Not part of the test suite.
//
//   export_memory [--ocnp PROGRAM] [ORDERS...] [--lines LINES]    (20000 and 100000 orders of 5 lines by
//   default)
//
// With --ocnp, another build of the program (an earlier commit's) is measured instead of this one.
#include "FilesUnder.h"
#include "base/Clock.h"
#include "demo/DemoDatabases.h"
#include "support/BatchRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ocnp::testing::ProgramResult;

int main(int argc, char** argv) {
    std::string program = OCNP_EXE;
    std::vector<int> sizes;
    int lines = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ocnp" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--lines" && i + 1 < argc)
            lines = std::atoi(argv[++i]);
        else
            sizes.push_back(std::atoi(arg.c_str()));
    }
    if (sizes.empty()) sizes = {20000, 100000};
    const fs::path root = fs::temp_directory_path() / ("ocnp-export-memory-" + std::to_string(::getpid()));
    std::printf("program: %s\n", program.c_str());
    std::printf("%9s %6s  %-9s %9s %8s %8s\n", "orders", "lines", "run", "peak MB", "seconds", "files");
    bool allUnder = true;
    for (int orders : sizes) {
        const fs::path data = root / "data", app = root / "app", out = root / "out";
        fs::remove_all(root);
        fs::create_directories(app);
        ocnp::demo::DemoOptions o;
        o.today = ocnp::SystemClock().now().date();
        o.orders = orders;
        o.linesPerOrder = lines;
        ocnp::demo::createDemoDatabases(data.string(), o);
        auto run = [&] { return ocnp::testing::runMainJob("(embedded)", {data, app, out}, program); };
        for (const char* which : {"first", "again"}) {
            const ProgramResult r = run();
            if (r.exitCode != 0) {
                std::fprintf(stderr, "ocnp failed (%d): %s\n", r.exitCode, r.err.c_str());
                fs::remove_all(root);
                return 1;
            }
            const double mb = r.maxRssKb / 1024.0;
            allUnder = allUnder && mb < 64;
            std::printf("%9d %6d  %-9s %9.1f %8.2f %8zu\n", orders, lines, which, mb, r.seconds,
                        ocnp::bench::filesUnder(out));
            std::fflush(stdout);
        }
    }
    std::printf("target: peak under 64 MB at 100000 orders x 5 lines, first run and again: %s\n",
                allUnder ? "met at every size" : "NOT met at every size");
    fs::remove_all(root);
    return 0;
}

// ocnp_demo_gen (installed as ocnp-demo-gen): writes the demo databases into a folder and says where.
#include "base/Clock.h"
#include "demo/DemoDatabases.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

std::string g_name = "ocnp_demo_gen"; // the name it was started by

int usage(const char* why) {
    std::cerr << g_name << ": " << why << "\n"
              << "usage: " << g_name
              << " [--out DIR] [--today YYYY-MM-DD] [--orders N --lines M] [--no-dorovav]\n"
              << "  DIR defaults to $OCNP_DATA_DIR, else ./ocnp-demo-data\n";
    return 2;
}

bool readCount(const std::string& text, int& out) {
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        if (used != text.size() || v < 0 || v > 100000000) return false;
        out = static_cast<int>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace ocnp;
    if (argc > 0 && *argv[0]) g_name = std::filesystem::path(argv[0]).filename().string();
    demo::DemoOptions options;
    options.today = ocnp::clock().now().date();
    const char* env = std::getenv("OCNP_DATA_DIR");
    std::string out = (env && *env) ? env : "ocnp-demo-data";
    bool linesGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--out") {
            const char* v = value();
            if (!v || !*v) return usage("--out needs a folder");
            out = v;
        } else if (arg == "--today") {
            const char* v = value();
            auto d = v ? DateTime::parseIso(v) : std::nullopt;
            if (!d) return usage("--today needs a date YYYY-MM-DD");
            options.today = d->date();
        } else if (arg == "--orders") {
            const char* v = value();
            if (!v || !readCount(v, options.orders)) return usage("--orders needs a whole number");
        } else if (arg == "--lines") {
            const char* v = value();
            if (!v || !readCount(v, options.linesPerOrder)) return usage("--lines needs a whole number");
            linesGiven = true;
        } else if (arg == "--no-dorovav") {
            options.withSecondBranch = false;
        } else if (arg == "--help" || arg == "-h") {
            usage("writes the demo databases");
            return 0;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (linesGiven && options.orders == 0) return usage("--lines goes with --orders");
    try {
        demo::DemoResult r = demo::createDemoDatabases(out, options);
        std::cout << "Demo databases for " << options.today.format("yyyy-mm-dd") << " written to " << out
                  << ":\n";
        for (const std::string& f : r.files)
            std::cout << "  " << f << "\n";
        std::cout << "Set OCNP_DATA_DIR=" << out << " to use them.\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << g_name << ": " << e.what() << "\n";
        return 1;
    }
}

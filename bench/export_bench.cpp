// Benchmark of the main job: exporting 20,000 orders of 5 lines per branch from the embedded databases,
// side by side, round after round, with the obvious script (the sqlite3 shell's CSV output piped to awk,
// one file per order) and with a floor in plain C (the same join through the SQLite C API, each order to
// a temporary file renamed when complete, nothing else); and the start-up's own time from the timing log.
// ocnp's files are on disk before it ends; the script's and the floor's are not, so the script is also
// timed with the `sync` that would put its files on disk. At the end both run once more over their own
// files of the last round, as the export runs every day over the orders of the last ten days.
// Ratios are taken round by round, so that a machine whose speed drifts still compares like with like.
// With --baseline, another build of ocnp (an earlier commit's) makes the same first run every round, on
// its own folders, one round first and the next round second, so that this build's first run is
// compared with it in the same run of the bench. Not part of the test suite.
//
//   export_bench [--baseline OCNP] [ORDERS [LINES [ROUNDS]]]      (ROUNDS 5 by default)
#include "FilesUnder.h"
#include "base/Clock.h"
#include "demo/DemoDatabases.h"
#include "support/BatchRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ocnp::testing::runProgram;

namespace {

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The script a person would write: one query per branch, awk opening a file per order.
std::string obviousScript(const fs::path& data, const fs::path& out, const std::string& since) {
    std::string script;
    const char* branches[][2] = {{"VADIREV", "OC_DIDUV"}, {"DOROVAV", "OC_RERARARA"}};
    for (auto& b : branches) {
        fs::path dir = out / b[1];
        std::string sql =
            "SELECT strftime('%d_%m_%Y', a.FECHA), a.IDCOMPROBANTE, b.IDARTICULO, b.IDUNIDAD, "
            "b.CANTIDAD FROM C_MV_CPTE a JOIN C_MV_CPTEINSUMOS b ON a.TC = b.TC AND "
            "a.IDCOMPROBANTE = b.IDCOMPROBANTE WHERE a.TC = 'OC' AND a.CUENTA = '211010186' AND "
            "a.FECHA >= '" +
            since + "' ORDER BY a.IDCOMPROBANTE;";
        std::string awk = "{ f = dir \"/OC_\" $2 \"_\" $1 \".txt\"; if (f != last) { if (last != \"\") "
                          "close(last); last = f } printf \"%s,%s,%s\\r\\n\", $3, $4, $5 > f }";
        script += "mkdir -p " + shellQuote(dir.string()) + " && sqlite3 -csv " +
                  shellQuote((data / (std::string(b[0]) + ".db")).string()) + " " + shellQuote(sql) +
                  " | awk -F, -v dir=" + shellQuote(dir.string()) + " " + shellQuote(awk) + " && ";
    }
    return script + "true";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string baseline;
    std::vector<std::string> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else
            numbers.push_back(argv[i]);
    }
    const int orders = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 20000;
    const int lines = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 5;
    const int rounds = numbers.size() > 2 ? std::atoi(numbers[2].c_str()) : 5;
    fs::path root = fs::temp_directory_path() / ("ocnp-export-bench-" + std::to_string(::getpid()));
    fs::path data = root / "data", app = root / "app", appBaseline = root / "app-baseline";
    fs::create_directories(app);
    if (!baseline.empty()) fs::create_directories(appBaseline);

    ocnp::demo::DemoOptions o;
    o.today = ocnp::SystemClock().now().date();
    o.orders = orders;
    o.linesPerOrder = lines;
    std::printf("Making the branch databases: %d orders x %d lines per branch...\n", orders, lines);
    std::fflush(stdout);
    ocnp::demo::createDemoDatabases(data.string(), o);
    const std::string since = o.today.addDays(-10).format("yyyy-mm-dd");

    auto runBuild = [&](const std::string& exe, const fs::path& appDir, const fs::path& out) {
        return ocnp::testing::runMainJob("(embedded)", {data, appDir, out}, exe);
    };
    auto runOcnp = [&] { return runBuild(OCNP_EXE, app, root / "out-ocnp"); };
    // The baseline's first run, as ocnp's is made: its folders removed, nothing waiting to be written.
    std::vector<double> baseWall, baseUser, baseSys, oursUser, oursSys, vsBaseWall, vsBaseCpu;
    auto runBaseline = [&] {
        fs::remove_all(root / "out-baseline");
        ::sync();
        auto b = runBuild(baseline, appBaseline, root / "out-baseline");
        if (b.exitCode != 0) {
            std::fprintf(stderr, "the baseline failed (%d): %s\n", b.exitCode, b.err.c_str());
            std::exit(1);
        }
        baseWall.push_back(b.seconds);
        baseUser.push_back(b.userSeconds);
        baseSys.push_back(b.systemSeconds);
        return b;
    };
    auto runScript = [&] {
        return runProgram("/bin/bash", {"-c", obviousScript(data, root / "out-script", since)}, {}, app.string());
    };
    std::vector<double> ours, script, floor, vsScript, vsFloor, cpuOurs, cpuScript, cpuFloor;
    std::vector<double> durableScript, vsDurableScript;
    long peakKb = 0;
    size_t oursFiles = 0, scriptFiles = 0, floorFiles = 0;
    for (int i = 0; i < rounds; ++i) {
        std::optional<ocnp::testing::ProgramResult> before;
        if (!baseline.empty() && i % 2 == 1) before = runBaseline();
        // Each command's files of the last round are removed just before it runs, so that each one finds
        // the file system in the same state (inodes just freed, then flushed).
        fs::remove_all(root / "out-ocnp");
        // Each command starts with nothing waiting to be written: the program's flush at its end is then
        // a flush of its own files, not of the previous command's.
        ::sync();
        auto r = runOcnp();
        if (r.exitCode != 0) {
            std::fprintf(stderr, "ocnp failed (%d): %s\n", r.exitCode, r.err.c_str());
            return 1;
        }
        if (!baseline.empty()) {
            const auto b = before ? *before : runBaseline();
            oursUser.push_back(r.userSeconds);
            oursSys.push_back(r.systemSeconds);
            vsBaseWall.push_back(r.seconds / b.seconds);
            vsBaseCpu.push_back(r.cpuSeconds / b.cpuSeconds);
            std::printf("round %d: ocnp %.3f s (user %.3f, system %.3f), baseline %.3f s (user %.3f, system %.3f)\n",
                        i + 1, r.seconds, r.userSeconds, r.systemSeconds, b.seconds, b.userSeconds,
                        b.systemSeconds);
        }
        ours.push_back(r.seconds);
        peakKb = std::max(peakKb, r.maxRssKb);
        oursFiles = ocnp::bench::filesUnder(root / "out-ocnp");

        fs::remove_all(root / "out-script");
        ::sync();
        auto s = runScript();
        if (s.exitCode != 0) {
            std::fprintf(stderr, "the script failed (%d): %s\n", s.exitCode, s.err.c_str());
            return 1;
        }
        script.push_back(s.seconds);
        scriptFiles = ocnp::bench::filesUnder(root / "out-script");
        // What the script's files take to reach the disk, as ocnp's do before its closing message: the
        // script made as durable as ocnp is the script and then `sync`.
        auto flush = runProgram("/bin/sync", {}, {}, app.string());
        durableScript.push_back(s.seconds + flush.seconds);

        fs::remove_all(root / "out-floor");
        fs::create_directories(root / "out-floor");
        ::sync();
        auto f =
            runProgram(EXPORT_FLOOR_EXE,
                       {since, (data / "VADIREV.db").string(), (root / "out-floor" / "OC_DIDUV").string(),
                        (data / "DOROVAV.db").string(), (root / "out-floor" / "OC_RERARARA").string()},
                       {}, app.string());
        if (f.exitCode != 0) {
            std::fprintf(stderr, "the floor failed (%d): %s\n", f.exitCode, f.err.c_str());
            return 1;
        }
        floor.push_back(f.seconds);
        floorFiles = ocnp::bench::filesUnder(root / "out-floor");
        cpuOurs.push_back(r.cpuSeconds);
        cpuScript.push_back(s.cpuSeconds);
        cpuFloor.push_back(f.cpuSeconds);
        vsScript.push_back(r.seconds / s.seconds);
        vsDurableScript.push_back(r.seconds / durableScript.back());
        vsFloor.push_back(r.seconds / f.seconds);
        std::printf("round %d: ocnp %.3f s, script %.3f s (then sync %.3f s), floor %.3f s (ratios %.2f, %.2f)\n",
                    i + 1, r.seconds, s.seconds, durableScript.back(), f.seconds, r.seconds / s.seconds,
                    r.seconds / f.seconds);
        std::fflush(stdout);
    }

    // The start-up's own figure, from the program's timing log: the last "fin" line.
    std::string log = ocnp::testing::slurp((app / "V_MV_VENTAS_startup_perf.log").string());
    std::string fin = "?";
    size_t p = log.rfind("VerificaConexion fin | ");
    if (p != std::string::npos) fin = log.substr(p + 23, log.find('s', p + 23) - (p + 23));

    // The daily case: the export runs again over the files of the run before, most orders unchanged.
    ::sync();
    auto again = runOcnp();
    ::sync();
    auto scriptAgain = runScript();
    if (again.exitCode != 0 || scriptAgain.exitCode != 0) {
        std::fprintf(stderr, "the second run failed: ocnp %d, script %d\n", again.exitCode, scriptAgain.exitCode);
        return 1;
    }

    std::printf("files written: ocnp %zu, script %zu, floor %zu\n", oursFiles, scriptFiles, floorFiles);
    std::printf("again over the last round's files: ocnp %.3f s, script %.3f s (ratio %.2f, target <= 0.10)\n",
                again.seconds, scriptAgain.seconds, again.seconds / scriptAgain.seconds);
    std::printf("again / ocnp's own first run (median): %.2f (target <= 0.50)\n", again.seconds / median(ours));
    std::printf("ocnp --batch (start-up + export): median %.3f s over %d rounds\n", median(ours), rounds);
    std::printf("sqlite3 | awk script:             median %.3f s\n", median(script));
    std::printf("script, then sync:                median %.3f s\n", median(durableScript));
    std::printf("C floor:                          median %.3f s\n", median(floor));
    std::printf("processor time (user + system), medians: ocnp %.3f s, script %.3f s, floor %.3f s\n",
                median(cpuOurs), median(cpuScript), median(cpuFloor));
    std::printf("ocnp / script, median of the rounds' ratios: %.2f (target <= 0.80)\n", median(vsScript));
    std::printf("ocnp / floor, median of the rounds' ratios:  %.2f (target <= 1.10)\n", median(vsFloor));
    std::printf("ocnp / (script, then sync), median of the rounds' ratios: %.2f (files on disk in both)\n",
                median(vsDurableScript));
    std::printf("ocnp peak memory: %.1f MB (target < 64 MB)\n", peakKb / 1024.0);
    std::printf("VerificaConexion, inicio to fin: %s s (target < 0.050 s)\n", fin.c_str());
    if (!baseline.empty()) {
        std::printf("first run, this build against the baseline %s, medians over %d rounds:\n", baseline.c_str(),
                    rounds);
        std::printf("  wall   %.3f s against %.3f s (median of the rounds' ratios %.2f, target <= 1.00)\n",
                    median(ours), median(baseWall), median(vsBaseWall));
        std::printf("  user   %.3f s against %.3f s\n", median(oursUser), median(baseUser));
        std::printf("  system %.3f s against %.3f s\n", median(oursSys), median(baseSys));
        std::printf("  processor time, median of the rounds' ratios: %.2f\n", median(vsBaseCpu));
    }
    fs::remove_all(root);
    return 0;
}

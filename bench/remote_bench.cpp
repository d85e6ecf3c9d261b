// The main job and the viewer at a distance: the TDS test server behind a proxy that holds each direction
// of the link for a chosen time (25 ms by default: a 50 ms round trip), reached through the real FreeTDS
// driver. Beside ocnp's main job, in the same run, the script a site would write instead: one connection
// through unixODBC's isql, SET DATEFORMAT dmy and the two export statements. Each is timed locally and at
// a distance, and the server counts the requests it answered for each (the pre-login and the login
// included): the round trips. Then the viewer's list load, a pick and a deletion of two lines, each timed
// and counted at a distance.
//
//   remote_bench [ORDERS [LINES [ONE_WAY_MS [ROUNDS]]]]     (200 orders of 5 lines per branch, 25 ms, 5)
//
// Target: the main job at a distance no slower than 1.5 times the script.
#include "DelayProxy.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "export/Export.h"
#include "support/BatchRun.h"
#include "support/EmbeddedFixture.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "viewer/VoucherViewer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ocnp;
using ocnp::testing::runProgram;
using ocnp::testing::TdsServer;
namespace fs = std::filesystem;

namespace {

constexpr double kTargetRatio = 1.5;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long requests(const TdsServer& server) {
    const std::string answer = server.control("requests");
    return answer.rfind("ok ", 0) == 0 ? std::atol(answer.c_str() + 3) : -1;
}

struct Measure {
    std::vector<double> times;
    long trips = -1;  // the same every round, or the last round's when they differ
    bool steady = true;
    std::string perSession;

    void add(double t, long n, const std::string& sessions) {
        times.push_back(t);
        if (trips >= 0 && n != trips) steady = false;
        trips = n;
        perSession = sessions;
    }
};

// One run of `what`, timed, with the requests the server answered meanwhile.
template <typename F>
void measure(const TdsServer& server, Measure& m, F&& what) {
    server.control("requests reset");
    const auto start = std::chrono::steady_clock::now();
    what();
    const double t = seconds(start);
    const std::string list = server.control("requests list");
    m.add(t, requests(server), list.size() > 3 ? list.substr(3) : list);
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "remote_bench: %s\n", why.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    const int orders = argc > 1 ? std::atoi(argv[1]) : 200;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 5;
    const int oneWayMs = argc > 3 ? std::atoi(argv[3]) : 25;
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);

    const fs::path root = fs::temp_directory_path() / ("ocnp-remote-bench-" + std::to_string(::getpid()));
    const fs::path data = root / "server", none = root / "nada", app = root / "app";
    // The export's files go to memory where the machine has a tmpfs: the final flush then waits for no
    // disk, and what is left is the program's own time and its waits for the server.
    const fs::path memory = "/dev/shm";
    const fs::path drive = (fs::is_directory(memory) && ::access(memory.c_str(), W_OK) == 0 ? memory : root) /
                           ("ocnp-remote-bench-c-" + std::to_string(::getpid()));
    for (const auto& d : {data, none, app, drive})
        fs::create_directories(d);
    demo::DemoOptions options;
    options.today = SystemClock().now().date();
    options.orders = orders;
    options.linesPerOrder = lines;
    demo::createDemoDatabases(data.string(), options);

    TdsServer server(data.string(), {"EMPRESA:EMPRESA", "QD_ESTADISTICAS:QD_ESTADISTICAS"});
    if (!server.skipReason().empty()) fail(server.skipReason());
    bench::DelayProxy proxy(server.port(), std::chrono::milliseconds(oneWayMs));
    std::printf("%d orders of %d lines per branch; the link holds each direction %d ms (a %d ms round trip); "
                "export files in %s\n",
                orders, lines, oneWayMs, 2 * oneWayMs, drive.parent_path().c_str());

    // The main job, as the suite's menu starts it.
    auto mainJob = [&](int port) {
        fs::remove_all(drive);
        fs::create_directories(drive);
        auto r = ocnp::testing::runMainJob("127.0.0.1," + std::to_string(port), {none, app, drive});
        if (r.exitCode != 0 || r.err.find("PROCESO FINALIZADO") == std::string::npos)
            fail("the main job failed (" + std::to_string(r.exitCode) + "): " + r.err);
    };
    // The script: one connection, the session's date order and the two export statements.
    const DateTime since = SystemClock().now().date().addDays(-10);
    const fs::path script = root / "script.sql";
    {
        std::ofstream s(script);
        s << "SET DATEFORMAT dmy\n"
          << exportjob::exportStatement("[DIDUV]", "VADIREV", since) << "\n"
          << exportjob::exportStatement("[RERARARA]", "DOROVAV", since) << "\n";
    }
    auto obviousScript = [&](int port) {
        const std::string dsn = "DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=" + std::to_string(port) +
                                ";UID=EMPRESA;PWD=EMPRESA;DATABASE=EMPRESA;TDS_Version=7.4;";
        auto r = runProgram("/bin/sh", {"-c", "isql -k '" + dsn + "' -b -d, < '" + script.string() + "'"}, {},
                            root.string());
        if (r.exitCode != 0 || r.out.find("IDARTICULO") != std::string::npos || r.out.size() < 100)
            fail("the script failed: " + r.out + r.err);
    };

    struct Side {
        const char* name;
        int port;
        Measure ocnp, script;
    };
    Side sides[] = {{"local", server.port(), {}, {}}, {"distance", proxy.port(), {}, {}}};
    for (auto& side : sides) {
        mainJob(side.port); // the first run writes the time-out key and warms the caches
        for (int i = 0; i < rounds; ++i) {
            measure(server, side.ocnp, [&] { mainJob(side.port); });
            measure(server, side.script, [&] { obviousScript(side.port); });
        }
    }

    const std::string far = "round trip " + std::to_string(2 * oneWayMs) + " ms";
    std::printf("\n%-36s %12s %18s\n", "", "local", far.c_str());
    auto row = [&](const char* name, Measure Side::*which) {
        const Measure& l = sides[0].*which;
        const Measure& d = sides[1].*which;
        std::printf("%-36s %10.3f s %10.3f s (%ld round trips%s)\n", name, median(l.times), median(d.times),
                    d.trips, d.steady && l.trips == d.trips ? "" : ", varies");
    };
    row("ocnp --batch main job", &Side::ocnp);
    row("isql: SET DATEFORMAT + 2 statements", &Side::script);
    const double ratio = median(sides[1].ocnp.times) / median(sides[1].script.times);
    std::printf("main job / script at a distance: %.2fx (target at most %.1fx)\n", ratio, kTargetRatio);
    std::printf("requests per session, main job: %s; script: %s\n", sides[1].ocnp.perSession.c_str(),
                sides[1].script.perSession.c_str());

    // The viewer, in this process, over the link at a distance.
    ocnp::testing::ScriptedOperator op;
    AppPaths::set(app.string(), "ocnp");
    session().CantidadDecimales = "2";
    data::DB_Dll& db = ocnp::testing::openCompany("127.0.0.1," + std::to_string(proxy.port()), "EMPRESA");
    if (!db.isOpen()) fail("the viewer cannot open the company database");
    viewer::VoucherViewer viewer(db);
    viewer.Inicializa();
    Measure load, pick, deletion;
    measure(server, load, [&] { viewer.CargarOC(); });
    // The first listed voucher with two lines or more.
    size_t picked = viewer.vouchers.rowCount();
    for (size_t i = 0; i < viewer.vouchers.rowCount() && picked == viewer.vouchers.rowCount(); ++i) {
        viewer.voucherClicked(i);
        if (viewer.voucherLines.rowCount() >= 2) picked = i;
    }
    if (picked == viewer.vouchers.rowCount()) fail("no listed voucher has two lines");
    measure(server, pick, [&] { viewer.voucherClicked(picked); });
    viewer.lineChecked(0, true);
    viewer.lineChecked(1, true);
    measure(server, deletion, [&] { viewer.CmdEliminar_Click(); });
    if (!op.asked.empty()) fail("the viewer asked: " + op.asked.front().text);
    std::printf("\nviewer at a %d ms round trip (%zu vouchers listed):\n", 2 * oneWayMs, viewer.vouchers.rowCount());
    for (auto [name, m] : {std::pair{"list load", &load}, {"pick", &pick}, {"deletion of two lines", &deletion}})
        std::printf("  %-24s %8.3f s  %ld round trips\n", name, m->times.front(), m->trips);

    db.gCnn()->close();
    std::error_code ec;
    if (const char* keep = std::getenv("OCNP_BENCH_KEEP"); keep && *keep)
        std::printf("the files are kept in %s\n", root.string().c_str());
    else
        fs::remove_all(root, ec);
    fs::remove_all(drive, ec);
    return ratio <= kTargetRatio ? 0 : 1;
}

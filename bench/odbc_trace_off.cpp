// What the ODBC call trace costs while it is off. Reads a table through the ODBC engine (the SQLite3 ODBC
// driver, a real driver on a real file) with the trace off and then on (into the null device, which also
// counts the calls), and times the trace's test alone in a loop of as many calls.
// Target: off, the test costs under 1% of the read.
#include "data/engines/odbc/OdbcCalls.h"
#include "data/engines/odbc/OdbcConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace ocnp;
using namespace ocnp::data;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void makeTable(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(2);
    std::string sql = "CREATE TABLE T (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(40), IMPORTE FLOAT, CANTIDAD INTEGER);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(kRows) +
                      ") INSERT INTO T SELECT i, 'articulo ' || i, i * 1.25, i % 97 FROM n;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(2);
    }
    sqlite3_close(db);
}

// Seconds to read every row and value of T; the best of `runs`.
double readAll(EngineConnection& engine, int runs) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        long n = 0;
        auto c = engine.execute("SELECT ID, NOMBRE, IMPORTE, CANTIDAD FROM T", n, 0);
        long values = 0;
        while (c->fetch())
            for (size_t i = 0; i < c->columns().size(); ++i)
                values += c->value(i).isNull() ? 0 : 1;
        if (values != 4L * kRows) std::exit(3);
        best = std::min(best, seconds(start));
    }
    return best;
}

} // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("ocnp-bench-trace-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    const std::string file = (dir / "traza.db").string();
    makeTable(file);
    const std::string text = "Driver=SQLite3;Database=" + file;
    auto engine = makeOdbcEngine(ConnectionString::parse(text));
    OpenOptions o;
    o.conn = ConnectionString::parse(text);
    engine->open(o);

    odbc::setCallTrace("0");
    const double off = readAll(*engine, 5);

    // The calls of one read, counted as the trace's lines.
    const std::string counted = (dir / "calls.trace").string();
    odbc::setCallTrace(counted);
    readAll(*engine, 1);
    odbc::setCallTrace("0");
    long calls = 0;
    {
        std::ifstream in(counted);
        std::string line;
        while (std::getline(in, line))
            calls += line.rfind("[odbc ", 0) == 0 ? 1 : 0;
    }
    odbc::setCallTrace(kNullDevice);
    const double on = readAll(*engine, 3);
    odbc::setCallTrace("0");

    // The test alone, as many times as the read makes calls: what the trace adds to each call while off.
    double test = 1e9;
    for (int r = 0; r < 5; ++r) {
        volatile SQLRETURN sink = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < calls; ++i)
            sink = odbc::traced(static_cast<SQLRETURN>(i & 1), "SQLFetch(h)", SQL_HANDLE_STMT, nullptr);
        (void)sink;
        test = std::min(test, seconds(start));
    }

    engine.reset();
    fs::remove_all(dir);
    const double share = off > 0 ? test / off * 100 : 0;
    std::printf("rows %d, ODBC calls per read %ld\n", kRows, calls);
    std::printf("read, trace off:                %.3f s (%.0f ns per call)\n", off, off / calls * 1e9);
    std::printf("read, trace on (null device):   %.3f s\n", on);
    std::printf("the trace's test, %ld times:    %.6f s (%.2f ns per call, %.3f%% of the read)\n", calls, test,
                test / calls * 1e9, share);
    std::printf("target: under 1%% of the read: %s\n", share < 1.0 ? "met" : "NOT met");
    return share < 1.0 ? 0 : 1;
}

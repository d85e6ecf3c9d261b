// Reading a large join through Recordset against reading it through the SQLite C API, in one run.
// Target: Recordset takes at most twice the time of the C API.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

using namespace ocnp;
using namespace ocnp::data;

namespace {

// One million rows go into each of A and B with B.ID equal to A.ID, so the join gives one row per
// ID, and main requires both readers to report exactly this count.
constexpr int kRows = 1000000;
const char* const kQuery =
    "SELECT A.ID, A.NOMBRE, A.CIUDAD, B.PESO, B.FECHA, B.IMPORTE FROM A JOIN B ON B.ID = A.ID";

// SQLITE_DONE and SQLITE_ROW count as success so the same check can wrap sqlite3_step as well as
// open, prepare and exec; any other code prints the connection's message and ends the process with
// 2.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(2);
    }
}

void createDatabase(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db,
          "open");
    // With no journal, no syncing and one transaction opened here, the two million inserts are
    // committed together by the COMMIT after the loop.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "CREATE TABLE A (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(40), CIUDAD VARCHAR(30));"
                       "CREATE TABLE B (ID INTEGER PRIMARY KEY, PESO FLOAT, FECHA DATETIME, IMPORTE MONEY);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt* a = nullptr;
    sqlite3_stmt* b = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO A VALUES (?, ?, ?)", -1, &a, nullptr), db, "prepare A");
    check(sqlite3_prepare_v2(db, "INSERT INTO B VALUES (?, ?, ?, ?)", -1, &b, nullptr), db, "prepare B");
    // A fixed seed gives the same cities, dates and amounts on every run.
    std::mt19937 rng(42);
    static const char* const cities[] = {"Córdoba", "Rosario", "Mendoza", "Salta", "La Plata", "Neuquén"};
    char text[64];
    for (int i = 1; i <= kRows; ++i) {
        std::snprintf(text, sizeof text, "Cliente número %07d", i);
        sqlite3_bind_int(a, 1, i);
        // The name is copied because `text` is rewritten for the date below; the city literals
        // outlive the statement, so they are bound without a copy.
        sqlite3_bind_text(a, 2, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(a, 3, cities[rng() % 6], -1, SQLITE_STATIC);
        check(sqlite3_step(a), db, "insert A");
        // The reset lets the same prepared insert be stepped again; the next row's binds replace
        // these.
        sqlite3_reset(a);
        // rng() gives uint_fast32_t, whose width differs between platforms: each value as unsigned for %u.
        auto draw = [&rng](unsigned base, unsigned range) {
            return static_cast<unsigned>(base + rng() % range);
        };
        // The year is 2010 to 2024 (draw(10, 15) gives 10..24) and every field has two digits, so
        // the text is always 19 characters, "20YY-MM-DD HH:MM:SS", and readWithCApi reads index 18
        // as the last digit of the seconds.
        std::snprintf(text, sizeof text, "20%02u-%02u-%02u %02u:%02u:%02u", draw(10, 15), draw(1, 12),
                      draw(1, 28), draw(0, 24), draw(0, 60), draw(0, 60));
        sqlite3_bind_int(b, 1, i);
        // PESO runs from 0 to 999.99 and IMPORTE, below, from 0 to 99999.99.
        sqlite3_bind_double(b, 2, (rng() % 100000) / 100.0);
        sqlite3_bind_text(b, 3, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(b, 4, (rng() % 10000000) / 100.0);
        check(sqlite3_step(b), db, "insert B");
        sqlite3_reset(b);
    }
    sqlite3_finalize(a);
    sqlite3_finalize(b);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// What both readers compute, so that no read can be skipped.
struct Tally {
    long long ids = 0;
    size_t textBytes = 0;
    double amounts = 0;
    long rows = 0;
};

// Each row's six values are looked up by name and converted as the C reader converts them. The
// date's serial seconds feed only the parity added to `ids`. Only `rows` and `textBytes` are
// checked against the other reader.
Tally readWithRecordset(const ConnectionPtr& conn) {
    Tally t;
    auto rs = Recordset::create();
    rs->open(kQuery, conn, kOpenForwardOnly, kLockReadOnly);
    while (!rs->eof()) {
        Variant id = rs->field("ID").value();
        Variant nombre = rs->field("NOMBRE").value();
        Variant ciudad = rs->field("CIUDAD").value();
        Variant peso = rs->field("PESO").value();
        Variant fecha = rs->field("FECHA").value();
        Variant importe = rs->field("IMPORTE").value();
        t.ids += id.toLong();
        t.textBytes += nombre.asString()->size() + ciudad.asString()->size();
        t.amounts += peso.toDouble() + importe.toCurrency().toDouble();
        t.ids += fecha.toDate()->serialSeconds() & 1;
        ++t.rows;
        rs->moveNext();
    }
    rs->close();
    return t;
}

// Opening and preparing happen inside the call, so they are part of the C API's timed figure.
Tally readWithCApi(const std::string& file) {
    Tally t;
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, kQuery, -1, &s, nullptr), db, "prepare");
    while (sqlite3_step(s) == SQLITE_ROW) {
        t.ids += sqlite3_column_int64(s, 0);
        // The text is fetched before its byte count so that sqlite3_column_bytes reports the
        // length of the UTF-8 text.
        sqlite3_column_text(s, 1);
        t.textBytes += static_cast<size_t>(sqlite3_column_bytes(s, 1));
        sqlite3_column_text(s, 2);
        t.textBytes += static_cast<size_t>(sqlite3_column_bytes(s, 2));
        t.amounts += sqlite3_column_double(s, 3);
        const unsigned char* fecha = sqlite3_column_text(s, 4);
        // This relies on the 19-character date text made in createDatabase; a NULL date adds
        // nothing.
        if (fecha) t.ids += fecha[18] & 1;
        t.amounts += sqlite3_column_double(s, 5);
        ++t.rows;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return t;
}

struct Timing {
    double wall = 0; // seconds on the clock
    double cpu = 0;  // seconds this thread ran: what a loaded machine changes least
};

// Only the calling thread's processor time is counted; time spent in any other thread is not.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The reader's tally is stored into `out`, so after the loop each tally is the one from the last
// round.
Timing seconds(const std::function<Tally()>& f, Tally& out) {
    auto start = std::chrono::steady_clock::now();
    double cpu0 = threadCpuSeconds();
    out = f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threadCpuSeconds() - cpu0};
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ocnp-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string file = (dir / "BENCH.db").string();
    std::printf("creating %d rows in %s\n", kRows, file.c_str());
    createDatabase(file);
    ::setenv("OCNP_DATA_DIR", dir.string().c_str(), 1);

    // OCNP_DATA_DIR, set just above, points at `dir`, where BENCH.db was made.
    auto conn = Connection::create();
    conn->open("PROVIDER=SQLOLEDB;Server=(embedded);Database =BENCH;UId=sa;Pwd=;Connect Timeout=5;");

    Tally viaRecordset, viaCApi;
    // Warm the page cache once so that neither side pays for the first read from disk.
    readWithCApi(file);
    // Best of 3, the two readers taking turns so that both see the same machine load.
    double cTime = 1e100, rsTime = 1e100, cCpu = 1e100, rsCpu = 1e100;
    // Each minimum is taken separately, so the best wall time and the best processor time may come
    // from different rounds.
    for (int round = 0; round < 3; ++round) {
        Timing c = seconds([&] { return readWithCApi(file); }, viaCApi);
        Timing r = seconds([&] { return readWithRecordset(conn); }, viaRecordset);
        cTime = std::min(cTime, c.wall);
        cCpu = std::min(cCpu, c.cpu);
        rsTime = std::min(rsTime, r.wall);
        rsCpu = std::min(rsCpu, r.cpu);
    }
    conn->close();
    fs::remove_all(dir);

    // Only row counts and text bytes must agree; `ids` and `amounts` exist only so that no value
    // goes unread.
    if (viaRecordset.rows != kRows || viaCApi.rows != kRows || viaRecordset.textBytes != viaCApi.textBytes) {
        std::printf("the two readers disagree: %ld/%ld rows, %zu/%zu text bytes\n", viaRecordset.rows,
                    viaCApi.rows, viaRecordset.textBytes, viaCApi.textBytes);
        return 2;
    }
    // The target is judged on wall time. For example, 1.4 s against 0.8 s gives 1.75, which
    // passes, and the program returns 0. Over 2.00 it returns 1, and a disagreement between the
    // readers returns 2.
    const double ratio = rsTime / cTime;
    std::printf("rows read:          %d (6 columns, join 1:1)\n", kRows);
    std::printf("SQLite C API:       %.3f s wall, %.3f s CPU (best of 3)\n", cTime, cCpu);
    std::printf("Recordset:          %.3f s wall, %.3f s CPU (best of 3)\n", rsTime, rsCpu);
    std::printf("ratio (wall):       %.2f (target <= 2.00) %s\n", ratio, ratio <= 2.0 ? "OK" : "OVER TARGET");
    std::printf("ratio (CPU):        %.2f\n", rsCpu / cCpu);
    return ratio <= 2.0 ? 0 : 1;
}

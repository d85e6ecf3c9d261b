// Loading the voucher list: 100,000 listed vouchers built from 500,000 detail lines, through the viewer's
// load (statement, result set, money format, list rows, progress display) against the same statement
// translated for SQLite and stepped through the SQLite C API alone.
// Targets: the viewer takes at most 3 times the C API's time; peak memory stays under 300 MB.
#include "base/AppPaths.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dialect/TsqlToSqlite.h"
#include "demo/DemoDatabases.h"
#include "viewer/DiscrepancyQuery.h"
#include "viewer/VoucherViewer.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace ocnp;
namespace fs = std::filesystem;

namespace {

constexpr int kVouchers = 100000;
constexpr int kLinesPerVoucher = 5;
constexpr double kMaxRatio = 3.0;
constexpr double kMaxPeakMb = 300.0;

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(2);
    }
}

// The demo company with its sales replaced by `kVouchers` vouchers whose book differs from their lines.
void fillSales(const std::string& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                       "DELETE FROM MV_ASIENTOS; DELETE FROM v_mv_cpteinsumos; DELETE FROM MV_CPTE;",
                       nullptr, nullptr, nullptr),
          db, "clear");
    sqlite3_stmt* head = nullptr;
    sqlite3_stmt* line = nullptr;
    sqlite3_stmt* book = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO MV_CPTE (TC, IdComprobante, FECHA, Cuenta, Nombre) VALUES (?, ?, ?, ?, ?)", -1,
              &head, nullptr),
          db, "prepare head");
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO v_mv_cpteinsumos (TC, IdComprobante, Secuencia, IdArticulo, Descripcion, "
              "Cantidad, Precio, ValorVenta, ValorVtaCIva) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              -1, &line, nullptr),
          db, "prepare line");
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO MV_ASIENTOS (FECHA, TC, SUCURSAL, NUMERO, LETRA, cabNombre, CUENTA, "
              "LIVA_TIPO, SECUENCIA, LIVA_ImpNetoGrav, LIVA_EXENTO, LIVA_ImpNetoNGrav, LIVA_IVA, "
              "LIVA_TOTAL) VALUES (?, 'FP', ?, ?, 'A', ?, 'C', 'Ventas', 1, ?, 0, 0, ?, ?)",
              -1, &book, nullptr),
          db, "prepare book");
    char id[32], number[16], branch[8], date[32], name[48], article[16];
    for (int v = 0; v < kVouchers; ++v) {
        std::snprintf(branch, sizeof branch, "%04d", 1 + v % 20);
        std::snprintf(number, sizeof number, "%08d", v + 1);
        std::snprintf(id, sizeof id, "%s%sA", branch, number);
        std::snprintf(date, sizeof date, "2026-%02d-%02d 00:00:00", 1 + v % 12, 1 + v % 28);
        std::snprintf(name, sizeof name, "Cliente %06d S.A.", v % 5000);
        sqlite3_bind_text(head, 1, "FP", -1, SQLITE_STATIC);
        sqlite3_bind_text(head, 2, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(head, 3, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(head, 4, "C", -1, SQLITE_STATIC);
        sqlite3_bind_text(head, 5, name, -1, SQLITE_TRANSIENT);
        check(sqlite3_step(head), db, "insert head");
        sqlite3_reset(head);
        double net = 0;
        for (int l = 0; l < kLinesPerVoucher; ++l) {
            const double amount = 100.25 + (v * 7 + l * 13) % 900;
            net += amount;
            std::snprintf(article, sizeof article, "ART-%04d", (v + l) % 3000);
            sqlite3_bind_text(line, 1, "FP", -1, SQLITE_STATIC);
            sqlite3_bind_text(line, 2, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(line, 3, l + 1);
            sqlite3_bind_text(line, 4, article, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 5, "Articulo de prueba", -1, SQLITE_STATIC);
            sqlite3_bind_double(line, 6, 1);
            sqlite3_bind_double(line, 7, amount);
            sqlite3_bind_double(line, 8, amount);
            sqlite3_bind_double(line, 9, amount * 1.21);
            check(sqlite3_step(line), db, "insert line");
            sqlite3_reset(line);
        }
        const double bookNet = net - 10; // every voucher disagrees
        sqlite3_bind_text(book, 1, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 2, branch, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 3, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 4, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(book, 5, bookNet);
        sqlite3_bind_double(book, 6, bookNet * 0.21);
        sqlite3_bind_double(book, 7, bookNet * 1.21);
        check(sqlite3_step(book), db, "insert book");
        sqlite3_reset(book);
    }
    sqlite3_finalize(head);
    sqlite3_finalize(line);
    sqlite3_finalize(book);
    check(sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The statement through the C API: every row stepped and every column read as text.
double runCApi(const std::string& file, const std::string& sql, long& rows) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    data::dialect::registerFunctions(db);
    data::dialect::TranslationContext ctx;
    ctx.currentDatabase = demo::kCompanyDb;
    const auto translated = data::dialect::translate(sql, ctx);
    const auto start = std::chrono::steady_clock::now();
    rows = 0;
    size_t bytes = 0;
    for (const std::string& statement : translated.statements) {
        sqlite3_stmt* s = nullptr;
        check(sqlite3_prepare_v2(db, statement.c_str(), -1, &s, nullptr), db, "prepare");
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* t = sqlite3_column_text(s, c);
                bytes += t ? static_cast<size_t>(sqlite3_column_bytes(s, c)) : 0;
            }
        }
        check(rc, db, "step");
        sqlite3_finalize(s);
    }
    const double t = seconds(start);
    sqlite3_close(db);
    if (bytes == 0) std::fprintf(stderr, "no data read\n");
    return t;
}

double runViewer(long& rows, std::string& total) {
    viewer::VoucherViewer v(data::DbPrincipal());
    v.Inicializa();
    const auto start = std::chrono::steady_clock::now();
    v.CargarOC();
    const double t = seconds(start);
    rows = static_cast<long>(v.vouchers.rowCount());
    total = v.LblTotalDif;
    return t;
}

} // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("ocnp-viewer-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("OCNP_DATA_DIR", folder.c_str(), 1);
    AppPaths::set(folder.string(), "ocnp");
    session().CantidadDecimales = "2";

    std::printf("building %d vouchers of %d lines...\n", kVouchers, kLinesPerVoucher);
    demo::createDemoDatabases(folder.string());
    const std::string file = (folder / (std::string(demo::kCompanyDb) + ".db")).string();
    fillSales(file);

    auto& db = data::DbPrincipal();
    db.settings().gServidor = "(embedded)";
    db.settings().gDBName = db.settings().gUsuario = db.settings().gUserPassWord = demo::kCompanyDb;
    db.OpenServerADODB(false, 3, "", true, false);
    if (!db.isOpen()) {
        std::fprintf(stderr, "cannot open the company database\n");
        return 2;
    }

    const std::string sql = viewer::discrepancyStatement({});
    long cRows = 0, vRows = 0;
    runCApi(file, sql, cRows); // warms the file cache for both sides
    double cBest = 1e9, vBest = 1e9;
    std::string total;
    for (int round = 0; round < 2; ++round) {
        cBest = std::min(cBest, runCApi(file, sql, cRows));
        vBest = std::min(vBest, runViewer(vRows, total));
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double ratio = vBest / cBest;
    std::printf("rows: C API %ld, viewer %ld (%s)\n", cRows, vRows, total.c_str());
    std::printf("C API:  %.3f s\n", cBest);
    std::printf("viewer: %.3f s\n", vBest);
    std::printf("ratio:  %.2f (target <= %.1f)\n", ratio, kMaxRatio);
    std::printf("peak RSS: %.1f MB (target < %.0f MB)\n", peakMb, kMaxPeakMb);

    data::resetDataAccess();
    std::error_code ec;
    fs::remove_all(folder, ec);
    const bool ok = cRows == kVouchers && vRows == kVouchers && ratio <= kMaxRatio && peakMb < kMaxPeakMb;
    std::printf("%s\n", ok ? "OK" : "TARGET MISSED");
    return ok ? 0 : 1;
}

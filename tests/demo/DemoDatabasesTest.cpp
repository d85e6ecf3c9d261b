// The demo databases are what other tests, the demo and the benchmarks stand on: check that the files
// are real SQLite databases with the tables the system reads, dated relative to the chosen day, and that
// the vouchers behave as the viewer and the export expect.
#include "demo/DemoDatabases.h"
#include "outside/Utility.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ocnp::demo {
namespace {

namespace fs = std::filesystem;
using ocnp::testing::TempDir;

using Row = std::vector<std::string>; // NULL reads as "<null>"

// Opens a demo file directly through SQLite, without the program's engine. Because it opens
// READWRITE without CREATE, a missing file throws instead of leaving an empty database behind.
class Db {
public:
    explicit Db(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    }
    ~Db() { sqlite3_close(db_); }
    // Every value is read as text with sqlite3_column_text, so numbers come back as their SQLite
    // text, such as "1" or "13800", and NULL comes back as "<null>".
    std::vector<Row> rows(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
        std::vector<Row> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            Row r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                r.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }
    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<none>" : r[0][0];
    }
    long long number(const std::string& sql) { return std::stoll(scalar(sql)); }
    // The declared type of each result column, as the embedded engine reads it to type values.
    std::map<std::string, std::string> declaredTypes(const std::string& sql) {
        // The statement is only prepared and never stepped, so the types come from the schema even
        // when the table is empty. An expression column has no declared type and is stored as "",
        // and columns with the same name collapse into one key.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::map<std::string, std::string> out;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const char* t = sqlite3_column_decltype(st, i);
            out[sqlite3_column_name(st, i)] = t ? t : "";
        }
        sqlite3_finalize(st);
        return out;
    }
    int run(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(why);
        }
        // sqlite3_changes counts only the rows changed by the most recent statement, which is
        // enough for the single DELETE that uses this method.
        return sqlite3_changes(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

// A function, not a global constant: DateTime's own constants may not be set up yet when globals are.
DateTime fixedToday() {
    return DateTime::fromCivilOrThrow(2026, 12, 8);
}

std::string daysAgo(const DateTime& today, int n) {
    // ISO text sorts in date order, which lets the tests compare it with FECHA as plain strings.
    return today.addDays(-n).toIso();
}

// Each test gets its own TempDir, so the databases never carry over from one test to the next.
class DemoDatabases : public ::testing::Test {
protected:
    TempDir dir;
    std::string path(const char* db) const { return dir.file(std::string(db) + ".db"); }
    DemoResult make(DemoOptions o = {}) {
        // The chosen day is always overwritten here, so a test that needs another day calls
        // createDemoDatabases itself, as the 30-day test does.
        o.today = fixedToday();
        return createDemoDatabases(dir.str(), o);
    }
};

TEST_F(DemoDatabases, WritesTheFourDatabasesWithTheirTablesAndViews) {
    DemoResult r = make();
    // The files come back in a fixed order: company, statistics, first branch, second branch.
    EXPECT_EQ(r.files, (std::vector<std::string>{path(kCompanyDb), path(kStatisticsDb), path(kFirstBranchDb),
                                                 path(kSecondBranchDb)}));
    const std::map<const char*, std::vector<std::string>> expected = {
        {kCompanyDb,
         {"TA_USUARIOS",
          "TA_CONFIGURACION",
          "Control_Acceso",
          "TA_TAREAS",
          "TA_MENU",
          "V_MV_CPTEACCIONES",
          "AUX_ERR",
          "MV_ASIENTOS",
          "MV_CPTE",
          "v_mv_cpteinsumos",
          "VT_DETALLEIVAPROFORMA",
          "VT_TA_Cpte",
          "V_TA_Cpte",
          "TA_Cpte",
          "V_MA_ARTICULOS",
          "VT_CLIENTES",
          "VT_PROVEEDORES",
          "MA_CONTACTOS",
          "V_TA_VENDEDORES",
          "V_TA_TECNICOS",
          "V_MA_MANTENIMIENTOS",
          "MA_CUENTAS",
          "V_TA_Tareas",
          "V_TA_UnidadNegocio",
          "V_TA_DEPOSITO"}},
        {kStatisticsDb, {"TA_CONFIGURACION"}},
        {kFirstBranchDb, {"C_MV_CPTE", "C_MV_CPTEINSUMOS"}},
        {kSecondBranchDb, {"C_MV_CPTE", "C_MV_CPTEINSUMOS"}},
    };
    // Each file must pass SQLite's integrity check, and each expected name must appear exactly
    // once as a table or view, with case ignored through COLLATE NOCASE.
    for (const auto& [db, names] : expected) {
        Db d(path(db));
        EXPECT_EQ(d.scalar("PRAGMA integrity_check"), "ok") << db;
        for (const std::string& name : names)
            EXPECT_EQ(
                d.number("SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') AND name = '" +
                         name + "' COLLATE NOCASE"),
                1)
                << db << "." << name;
    }
}

TEST_F(DemoDatabases, ColumnsCarryTheDeclaredTypesTheEngineTypesValuesBy) {
    make();
    Db d(path(kCompanyDb));
    auto detail = d.declaredTypes("SELECT * FROM VT_DETALLEIVAPROFORMA");
    std::vector<std::string> columns;
    // The map is keyed by column name, so only the set of names is compared and their order does
    // not matter.
    for (const auto& [name, type] : detail)
        columns.push_back(name);
    EXPECT_EQ(
        std::set<std::string>(columns.begin(), columns.end()),
        (std::set<std::string>{"FECHA", "año", "mes", "dia", "TC", "IdComprobante", "Nombre", "Articulo",
                               "Descripcion", "Cantidad", "ValorVenta", "valorvtaciva", "Secuencia", "Id"}));
    EXPECT_EQ(detail["FECHA"], "DATETIME");
    EXPECT_EQ(detail["ValorVenta"], "MONEY");
    EXPECT_EQ(detail["valorvtaciva"], "MONEY");
    EXPECT_EQ(detail["Cantidad"], "DECIMAL(18,4)");
    EXPECT_EQ(detail["TC"], "VARCHAR(4)");
    EXPECT_EQ(detail["Id"], "INTEGER");
    // The day parts are computed: no declared type, but whole numbers.
    EXPECT_EQ(
        d.scalar("SELECT DISTINCT typeof(\"año\") || typeof(mes) || typeof(dia) FROM VT_DETALLEIVAPROFORMA"),
        "integerintegerinteger");

    // The book columns are read through a plain SELECT, so each one keeps the type declared in the
    // table.
    auto book = d.declaredTypes("SELECT FECHA, LIVA_TOTAL, SECUENCIA, LIVA_TIPO FROM MV_ASIENTOS");
    EXPECT_EQ(book["FECHA"], "DATETIME");
    EXPECT_EQ(book["LIVA_TOTAL"], "MONEY");
    EXPECT_EQ(book["SECUENCIA"], "INT");
    Db branch(path(kFirstBranchDb));
    auto lines = branch.declaredTypes("SELECT IDARTICULO, IDUNIDAD, CANTIDAD FROM C_MV_CPTEINSUMOS");
    EXPECT_EQ(lines["CANTIDAD"], "DECIMAL(18,4)");
    EXPECT_EQ(lines["IDUNIDAD"], "VARCHAR(10)");
}

TEST_F(DemoDatabases, TextComparesIgnoringCase) {
    make();
    Db d(path(kCompanyDb));
    // The literals are written in lowercase while the tests elsewhere read these values in
    // uppercase, so the counts only match if the comparison ignores case.
    EXPECT_EQ(d.number("SELECT count(*) FROM TA_USUARIOS WHERE NOMBRE = 'admin' AND SISTEMA = 'oska'"), 1);
    EXPECT_EQ(d.number("SELECT count(*) FROM TA_CONFIGURACION WHERE CLAVE = 'CFondo' AND GRUPO = 'datos'"),
              1);
    // The count for 'ventas' must equal the count after upper(), so no spelling of the word may be
    // missed.
    EXPECT_EQ(d.number("SELECT count(*) FROM MV_ASIENTOS WHERE LIVA_TIPO = 'ventas'"),
              d.number("SELECT count(*) FROM MV_ASIENTOS WHERE upper(LIVA_TIPO) = 'VENTAS'"));
    Db branch(path(kFirstBranchDb));
    EXPECT_GT(branch.number("SELECT count(*) FROM C_MV_CPTE WHERE TC = 'oc'"), 0);
}

TEST_F(DemoDatabases, UsersHoldEncipheredPasswordsTheLoginCanDecipher) {
    make();
    Db d(path(kCompanyDb));
    for (const DemoUser& u : demoUsers()) {
        auto rows = d.rows("SELECT Password, Administrador FROM TA_USUARIOS WHERE NOMBRE = '" +
                           outside::replaceAll(u.nombre, "'", "''") + "' AND SISTEMA = '" + u.sistema + "'");
        ASSERT_EQ(rows.size(), 1u) << u.nombre;
        if (u.password.empty()) {
            // A user with an empty password is stored as NULL, not as an empty or enciphered
            // string.
            EXPECT_EQ(rows[0][0], "<null>") << u.nombre;
        } else {
            EXPECT_NE(rows[0][0], u.password) << u.nombre << " is stored in clear";
            EXPECT_EQ(outside::decipher(rows[0][0]), u.password) << u.nombre;
        }
        EXPECT_EQ(rows[0][1], u.administrador ? "1" : "0") << u.nombre;
    }
    // A user of the accepted systems, and one that only another system knows.
    EXPECT_GT(d.number("SELECT count(*) FROM TA_USUARIOS WHERE SISTEMA IN ('zo000zi', 'OSKA')"), 0);
    EXPECT_GT(d.number("SELECT count(*) FROM TA_USUARIOS WHERE SISTEMA NOT IN ('zo000zi', 'OSKA')"), 0);
}

TEST_F(DemoDatabases, TheCipherCanBeChosen) {
    DemoOptions o;
    // The supplied cipher replaces the default one; for ADMIN, whose password is "admin", it
    // stores "xadmin".
    o.encipher = [](const std::string& s) { return "x" + s; };
    make(o);
    Db d(path(kCompanyDb));
    EXPECT_EQ(d.scalar("SELECT Password FROM TA_USUARIOS WHERE NOMBRE = 'ADMIN'"), "xadmin");
}

TEST_F(DemoDatabases, SettingsAndMenuTasksForStartUp) {
    make();
    Db d(path(kCompanyDb));
    // The colour pair does not clash, and the keys other Parts read are there.
    EXPECT_NE(d.scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CFONDO'"),
              d.scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CLETRA'"));
    EXPECT_EQ(d.scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'CantidadDecimales'"), "2");
    EXPECT_EQ(d.scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'THEME'"), "1");
    Db qd(path(kStatisticsDb));
    EXPECT_EQ(qd.scalar("SELECT VALOR FROM TA_CONFIGURACION WHERE CLAVE = 'TimeOut'"), "60");

    // The task lookup of the access log, as start-up runs it, finds the export task for ADMIN only.
    auto task = [&](const std::string& user) {
        // Joins each task to its menu entry by TAREA = Clave, and keeps only entries whose Proceso
        // contains "ocnp".
        return d.rows(
            "SELECT TA_MENU.Nombre FROM TA_TAREAS INNER JOIN TA_MENU ON TA_TAREAS.TAREA = TA_MENU.Clave "
            "WHERE TA_TAREAS.USUARIO = '" +
            user + "' AND TA_MENU.Proceso LIKE '%ocnp%'");
    };
    EXPECT_EQ(task("ADMIN"), (std::vector<Row>{{"Exportacion de Ordenes de Compra"}}));
    EXPECT_TRUE(task("VENTAS").empty());
    // The access log starts empty; SystemStatements relies on this when it expects MAX(Id) to be
    // NULL.
    EXPECT_EQ(d.number("SELECT count(*) FROM Control_Acceso"), 0);
}

// The viewer's query, in SQLite's words, over the demo data.
const char* const kDiscrepancies = R"sql(
SELECT tc, IdComprobante, Venta, LIVA_Venta FROM (
  SELECT FECHA, tc, IdComprobante, Nombre, SUM(venta) AS Venta, SUM(VtaConIVA) AS VtaConIVA,
         SUM(LIVA_Venta) AS LIVA_Venta, SUM(LIVA_VtaConIVA) AS LIVA_VtaConIVA FROM (
    SELECT FECHA, "año", mes, dia, tc, IdComprobante, Nombre, SUM(valorventa) AS venta,
           SUM(valorvtaciva) AS VtaConIVA, 0 AS LIVA_Venta, 0 AS LIVA_VtaConIVA
      FROM VT_DETALLEIVAPROFORMA GROUP BY FECHA, tc, IdComprobante, Nombre, "año", mes, dia
    UNION
    SELECT FECHA, CAST(strftime('%Y', FECHA) AS INTEGER), CAST(strftime('%m', FECHA) AS INTEGER),
           CAST(strftime('%d', FECHA) AS INTEGER), tc, SUCURSAL || NUMERO || LETRA, cabNombre, 0, 0,
           SUM(LIVA_ImpNetoGrav) + SUM(LIVA_EXENTO) + SUM(LIVA_ImpNetoNGrav), SUM(LIVA_TOTAL)
      FROM MV_ASIENTOS
     WHERE (LIVA_TIPO IS NULL AND (TC = 'FP' OR TC = 'NCFP') AND SECUENCIA = 1)
        OR (LIVA_TIPO = 'Ventas' OR LIVA_TIPO = 'VENTAS')
     GROUP BY FECHA, tc, SUCURSAL || NUMERO || LETRA, cabNombre
  ) A GROUP BY FECHA, tc, IdComprobante, Nombre
) B WHERE abs(round(VtaConIVA - LIVA_VtaConIVA, 2)) > 0 ORDER BY tc, IdComprobante
)sql";

// Each expected row lists tc, id, the detail's Venta and the book's LIVA_Venta. Voucher 103A shows
// 13800 against 11700, a difference of 2100 from one line entered twice.
TEST_F(DemoDatabases, ViewerListsTheDisagreeingVouchersOnly) {
    make();
    Db d(path(kCompanyDb));
    EXPECT_EQ(d.rows(kDiscrepancies), (std::vector<Row>{
                                          {"FP", "000300000103A", "13800", "11700"}, // a line entered twice
                                          {"FP", "000300000104B", "5100", "5600"},   // the book holds more
                                          {"FP", "000300000105A", "11300", "0"},     // only in the detail
                                          {"FP", "000300000106B", "0", "9200"},      // only in the VAT book
                                      }));
    // The vouchers that agree are there too, on both sides.
    EXPECT_GE(d.number("SELECT count(DISTINCT tc || IdComprobante) FROM VT_DETALLEIVAPROFORMA"), 7);
    // The credit note type appears once in the detail, so the NCFP branch of the book's filter has
    // data to meet.
    EXPECT_EQ(d.number("SELECT count(*) FROM VT_DETALLEIVAPROFORMA WHERE TC = 'NCFP'"), 1);
}

TEST_F(DemoDatabases, DeletingADetailLineByIdRemovesItFromTheView) {
    make();
    Db d(path(kCompanyDb));
    long long before = d.number("SELECT count(*) FROM VT_DETALLEIVAPROFORMA");
    long long id =
        d.number("SELECT max(Id) FROM VT_DETALLEIVAPROFORMA WHERE IdComprobante = '000300000103A'");
    EXPECT_EQ(d.run("DELETE FROM v_mv_cpteinsumos WHERE ID = " + std::to_string(id)), 1);
    EXPECT_EQ(d.number("SELECT count(*) FROM VT_DETALLEIVAPROFORMA"), before - 1);
    EXPECT_EQ(d.number("SELECT count(*) FROM VT_DETALLEIVAPROFORMA WHERE Id = " + std::to_string(id)), 0);
    // With the duplicated line gone, the voucher agrees with the book and leaves the list.
    EXPECT_EQ(d.rows(kDiscrepancies).size(), 3u);
}

TEST_F(DemoDatabases, PurchaseOrdersSpreadOverTheLast30DaysOfTheChosenDay) {
    // Counting back 29 days from 2028-03-01 passes over 2028-02-29 and lands on 2028-02-01, so the
    // date arithmetic is checked across a leap day.
    for (DateTime today : {fixedToday(), DateTime::fromCivilOrThrow(2028, 3, 1)}) { // across a leap day too
        TempDir other;
        DemoOptions o;
        o.today = today;
        createDemoDatabases(other.str(), o);
        for (const char* branch : {kFirstBranchDb, kSecondBranchDb}) {
            Db d(other.file(std::string(branch) + ".db"));
            SCOPED_TRACE(std::string(branch) + " " + today.toIso());
            const std::string fixed = std::string("TC = 'OC' AND CUENTA = '") + kSupplierAccount + "'";
            // The newest order is dated on the chosen day itself, stored as the date followed by "
            // 00:00:00".
            EXPECT_EQ(d.scalar("SELECT max(FECHA) FROM C_MV_CPTE"),
                      daysAgo(today, 0).substr(0, 10) + " 00:00:00");
            // No order is older than 29 days, so the orders span at most 30 days, counting the
            // chosen day.
            EXPECT_GE(d.scalar("SELECT min(FECHA) FROM C_MV_CPTE"), daysAgo(today, 29));
            // Orders of the fixed account inside the export's 10 days and outside them.
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTE WHERE " + fixed + " AND FECHA >= '" +
                               daysAgo(today, 10) + "'"),
                      1);
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTE WHERE " + fixed + " AND FECHA < '" +
                               daysAgo(today, 10) + "'"),
                      0);
            // The export must leave out other accounts and other voucher types of the same days.
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTE WHERE TC = 'OC' AND CUENTA <> '" +
                               std::string(kSupplierAccount) + "' AND FECHA >= '" + daysAgo(today, 10) + "'"),
                      0);
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTE WHERE TC <> 'OC' AND CUENTA = '" +
                               std::string(kSupplierAccount) + "'"),
                      0);
            // Several lines per order, fractional quantities, a unit left empty.
            EXPECT_GT(
                d.number(
                    "SELECT max(n) FROM (SELECT count(*) n FROM C_MV_CPTEINSUMOS GROUP BY IDCOMPROBANTE)"),
                1);
            // A quantity that differs from its own rounding is fractional.
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTEINSUMOS WHERE CANTIDAD <> round(CANTIDAD)"), 0);
            EXPECT_GT(d.number("SELECT count(*) FROM C_MV_CPTEINSUMOS WHERE IDUNIDAD IS NULL"), 0);
            // The LEFT JOIN leaves C.Id NULL for any line whose TC and IDCOMPROBANTE match no
            // header.
            EXPECT_EQ(
                d.number("SELECT count(*) FROM C_MV_CPTEINSUMOS I LEFT JOIN C_MV_CPTE C ON C.TC = I.TC AND "
                         "C.IDCOMPROBANTE = I.IDCOMPROBANTE WHERE C.Id IS NULL"),
                0)
                << "lines without a header";
            // Every id has 13 characters, the length the viewer's SUBSTRING filters take apart.
            EXPECT_EQ(d.number("SELECT count(*) FROM C_MV_CPTE WHERE length(IDCOMPROBANTE) <> 13"), 0);
        }
        // The company's vouchers follow the same day.
        Db company(other.file(std::string(kCompanyDb) + ".db"));
        // The company's book ends one day before the chosen day, while the branch orders reach the
        // day itself.
        EXPECT_EQ(company.scalar("SELECT max(FECHA) FROM MV_ASIENTOS"), daysAgo(today, 1));
    }
}

TEST_F(DemoDatabases, LargeVolumeGivesTheAskedOrdersAndLinesPerBranch) {
    DemoOptions o;
    o.orders = 40;
    o.linesPerOrder = 7;
    make(o);
    for (const char* branch : {kFirstBranchDb, kSecondBranchDb}) {
        Db d(path(branch));
        SCOPED_TRACE(branch);
        const std::string fixed = std::string("A.TC = 'OC' AND A.CUENTA = '") + kSupplierAccount + "'";
        // The requested order count applies to each branch on its own.
        EXPECT_EQ(d.number("SELECT count(*) FROM C_MV_CPTE A WHERE " + fixed), 40);
        // Forty orders times seven lines gives 280 joined rows inside the 10-day window, which
        // only holds if every one of the asked orders falls inside it.
        EXPECT_EQ(
            d.number("SELECT count(*) FROM C_MV_CPTE A INNER JOIN C_MV_CPTEINSUMOS B ON A.TC = B.TC AND "
                     "A.IDCOMPROBANTE = B.IDCOMPROBANTE WHERE " +
                     fixed + " AND A.FECHA >= '" + daysAgo(fixedToday(), 10) + "'"),
            40 * 7);
    }
}

TEST_F(DemoDatabases, WithoutTheSecondBranchItsFileIsGone) {
    make();
    ASSERT_TRUE(fs::exists(path(kSecondBranchDb)));
    DemoOptions o;
    o.withSecondBranch = false;
    // The second run, without the second branch, must delete the file the first run wrote.
    DemoResult r = make(o);
    EXPECT_FALSE(fs::exists(path(kSecondBranchDb)));
    EXPECT_EQ(r.files.size(), 3u);
    EXPECT_TRUE(fs::exists(path(kFirstBranchDb)));
}

TEST_F(DemoDatabases, ReplacesExistingFilesInsteadOfAddingToThem) {
    make();
    long long users = Db(path(kCompanyDb)).number("SELECT count(*) FROM TA_USUARIOS");
    long long orders = Db(path(kFirstBranchDb)).number("SELECT count(*) FROM C_MV_CPTE");
    { std::ofstream(path(kStatisticsDb), std::ios::binary | std::ios::trunc) << "not a database"; }
    make();
    // The counts stay the same, so the second run did not append rows to the files the first run
    // left.
    EXPECT_EQ(Db(path(kCompanyDb)).number("SELECT count(*) FROM TA_USUARIOS"), users);
    EXPECT_EQ(Db(path(kFirstBranchDb)).number("SELECT count(*) FROM C_MV_CPTE"), orders);
    EXPECT_EQ(Db(path(kStatisticsDb)).scalar("PRAGMA integrity_check"), "ok");
}

TEST_F(DemoDatabases, RefusesAFolderItCannotCreate) {
    std::string blocker = dir.file("a-file");
    { std::ofstream(blocker) << "x"; }
    // The folder would sit under a regular file, so it cannot be created and the call throws
    // std::runtime_error; a negative order count throws std::invalid_argument instead.
    EXPECT_THROW(createDemoDatabases(blocker + "/sub"), std::runtime_error);
    DemoOptions o;
    o.orders = -1;
    EXPECT_THROW(createDemoDatabases(dir.str(), o), std::invalid_argument);
}

// The generator runs through a shell here; on Windows it is left to the end-to-end tests of ocnp.exe.
#ifndef _WIN32
// --- the generator ----------------------------------------------------------------------------------

std::string generatorPath() {
    // OCNP_BINARY_DIR takes priority. Otherwise the path is found from the running test binary,
    // two folders up, through /proc/self/exe, which needs Linux.
    if (const char* bin = std::getenv("OCNP_BINARY_DIR")) return std::string(bin) + "/demo/ocnp_demo_gen";
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "demo" / "ocnp_demo_gen")
        .string();
}

struct GeneratorRun {
    int status;
    std::string output;
};
GeneratorRun runGenerator(const std::string& args) {
    // The path is put in single quotes for the shell, and stderr is merged into the output so that
    // the usage text can be checked.
    std::string cmd = "'" + generatorPath() + "' " + args + " 2>&1";
    GeneratorRun r{-1, {}};
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf{};
    // Reads until fread returns 0; all output is kept, whatever its size.
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.output.append(buf.data(), n);
    int st = ::pclose(p);
    // status is the exit code, or -1 when popen failed or the generator did not exit normally.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(DemoGenerator, WritesTheDatabasesWhereAskedAndSaysWhere) {
    ASSERT_TRUE(fs::exists(generatorPath())) << generatorPath();
    TempDir dir;
    std::string out = dir.file("data");
    // Three orders of two lines, dated from 2027-01-05.
    GeneratorRun r = runGenerator("--out '" + out + "' --today 2027-01-05 --orders 3 --lines 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(out), std::string::npos) << r.output;
    for (const char* db : {kCompanyDb, kStatisticsDb, kFirstBranchDb, kSecondBranchDb})
        EXPECT_TRUE(fs::exists(out + "/" + db + ".db")) << db;
    Db branch(out + "/" + kSecondBranchDb + ".db");
    EXPECT_EQ(branch.number(std::string("SELECT count(*) FROM C_MV_CPTE WHERE TC = 'OC' AND CUENTA = '") +
                            kSupplierAccount + "'"),
              3);
    // The newest branch order matches --today, written in the same form as the one the library
    // writes.
    EXPECT_EQ(branch.scalar("SELECT max(FECHA) FROM C_MV_CPTE"), "2027-01-05 00:00:00");

    // A run with --no-dorovav over the same folder must remove the second branch file written by
    // the previous run.
    GeneratorRun without = runGenerator("--out '" + out + "' --no-dorovav");
    ASSERT_EQ(without.status, 0) << without.output;
    EXPECT_FALSE(fs::exists(out + "/" + kSecondBranchDb + ".db"));
}

TEST(DemoGenerator, RejectsMalformedArguments) {
    TempDir dir;
    for (const std::string args :
         {"--today 2027-02-30", "--orders many", "--orders -4", "--lines 3", "--out", "--frobnicate"}) {
        GeneratorRun r = runGenerator("--out '" + dir.file("x") + "' " + args);
        // Every malformed argument must end with exit code 2 and print the usage text that starts
        // with "Uso:".
        EXPECT_EQ(r.status, 2) << args << ": " << r.output;
        EXPECT_NE(r.output.find("Uso:"), std::string::npos) << args;
    }
    // No rejected run may create the output folder.
    EXPECT_FALSE(fs::exists(dir.file("x")));
}

#endif

} // namespace
} // namespace ocnp::demo

#pragma once
// The company database of the demo with a small, known set of sales vouchers in place of the demo's, and
// DbPrincipal open on it through the embedded engine.
#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"
#include "viewer/ReportList.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <optional>
#include <string>

namespace ocnp::testing {

// The position of the column headed `header` in `list`, found by its name ignoring case as the viewer
// finds its columns; a list without one fails the test (the exception names the header).
inline size_t columnNamed(const viewer::ReportList& list, const std::string& header) {
    const auto& columns = list.columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (equalNoCase(columns[i].header, header)) return i;
    throw std::out_of_range("the list has no column headed " + header);
}

// The text of `row` under the column headed `header`.
inline const std::string& cellNamed(const viewer::ReportList& list, size_t row, const std::string& header) {
    return list.cell(row, columnNamed(list, header));
}

// The first row whose cell under `header` reads `value`; nullopt when none does.
inline std::optional<size_t> rowWith(const viewer::ReportList& list, const std::string& header,
                                     const std::string& value) {
    const size_t column = columnNamed(list, header);
    for (size_t i = 0; i < list.rowCount(); ++i)
        if (list.cell(i, column) == value) return i;
    return std::nullopt;
}

// Vouchers (net amounts; the book adds 21% VAT on the taxed net):
//   FP 000100000001A  lines 100.50 + 200.25, book 300.75          agrees: not listed
//   FP 000100000002B  line 1000.10, nothing in the book            only in the detail: Dif 1000.10
//   FP 000100000003A  no lines, book 500 taxed + 20.25 exempt      only in the book: Dif -520.25
//   FP 000200000004A  lines 150 + 150 (twice) + 75.25, book 225.25 Dif 150
//   NCFP 000200000005A lines 80, book 70 (old entry, no VAT-book type, first line only)  Dif 10
//   FC 000900000009A  a purchase in the book ("Compras"): never listed
inline const char* kViewerSales = R"(
DELETE FROM MV_ASIENTOS; DELETE FROM v_mv_cpteinsumos; DELETE FROM MV_CPTE;
DELETE FROM sqlite_sequence WHERE name IN ('MV_ASIENTOS', 'v_mv_cpteinsumos', 'MV_CPTE');
INSERT INTO MV_CPTE (TC, IdComprobante, FECHA, Cuenta, Nombre) VALUES
 ('FP', '000100000001A', '2026-11-02 00:00:00', 'C1', 'Concuerda SA'),
 ('FP', '000100000002B', '2026-11-03 00:00:00', 'C2', 'Solo Detalle SRL'),
 ('FP', '000200000004A', '2026-11-05 00:00:00', 'C4', 'O''Brien Hnos'),
 ('NCFP', '000200000005A', '2026-11-06 00:00:00', 'C5', 'Nota Vieja');
INSERT INTO v_mv_cpteinsumos (TC, IdComprobante, Secuencia, IdArticulo, Descripcion, Cantidad, Precio, ValorVenta, ValorVtaCIva) VALUES
 ('FP', '000100000001A', 1, 'A-1', 'Tornillo', 1, 100.5, 100.5, 121.605),
 ('FP', '000100000001A', 2, 'A-2', 'Tuerca', 2.5, 80.1, 200.25, 242.3025),
 ('FP', '000100000002B', 1, 'B-1', 'Cable', 10, 100.01, 1000.1, 1210.121),
 ('FP', '000200000004A', 1, 'C-1   ', 'Pintura  ', 1, 150, 150, 181.5),
 ('FP', '000200000004A', 2, 'C-1', 'Pintura', 1, 150, 150, 181.5),
 ('FP', '000200000004A', 3, 'C-2', 'Rodillo', 1, 75.25, 75.25, 91.0525),
 ('NCFP', '000200000005A', 1, 'D-1', 'Devolucion', 1, 80, 80, 96.8);
INSERT INTO MV_ASIENTOS (FECHA, TC, SUCURSAL, NUMERO, LETRA, cabNombre, CUENTA, LIVA_TIPO, SECUENCIA,
  LIVA_ImpNetoGrav, LIVA_EXENTO, LIVA_ImpNetoNGrav, LIVA_IVA, LIVA_TOTAL) VALUES
 ('2026-11-02 00:00:00', 'FP', '0001', '00000001', 'A', 'Concuerda SA', 'C1', 'Ventas', 1, 300.75, 0, 0, 63.1575, 363.9075),
 ('2026-11-02 00:00:00', 'FP', '0001', '00000001', 'A', 'Concuerda SA', '411', NULL, 2, 0, 0, 0, 0, 0),
 ('2026-11-04 00:00:00', 'FP', '0001', '00000003', 'A', 'Solo Libro SA', 'C3', 'VENTAS', 1, 500, 20.25, 0, 105, 625.25),
 ('2026-11-05 00:00:00', 'FP', '0002', '00000004', 'A', 'O''Brien Hnos', 'C4', 'Ventas', 1, 225.25, 0, 0, 47.3025, 272.5525),
 ('2026-11-06 00:00:00', 'NCFP', '0002', '00000005', 'A', 'Nota Vieja', 'C5', NULL, 1, 70, 0, 0, 14.7, 84.7),
 ('2026-11-06 00:00:00', 'NCFP', '0002', '00000005', 'A', 'Nota Vieja', '411', NULL, 2, 999, 0, 0, 0, 999),
 ('2026-11-07 00:00:00', 'FC', '0009', '00000009', 'A', 'Proveedor', '211', 'Compras', 1, 1000, 0, 0, 210, 1210);
)";

// One more voucher, only in the detail, whose difference is far beyond a hundred million: as large as
// the money columns hold with room to spare.
inline const char* kLargeVoucher = R"(
INSERT INTO MV_CPTE (TC, IdComprobante, FECHA, Cuenta, Nombre) VALUES
 ('FP', '000300000006A', '2026-11-08 00:00:00', 'C6', 'Grande SA');
INSERT INTO v_mv_cpteinsumos (TC, IdComprobante, Secuencia, IdArticulo, Descripcion, Cantidad, Precio, ValorVenta, ValorVtaCIva) VALUES
 ('FP', '000300000006A', 1, 'G-1', 'Represa', 1, 123456789012.5, 123456789012.5, 149382714705.125);
)";

class ViewerDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        ocnp::testing::startOnDemoDatabases(dir.str());
        Regional r;
        r.decimalSep = ',';
        r.groupSep = '.';
        r.currencyDigits = 2;
        Regional::set(r);
        session().CantidadDecimales = "2";
        sql(kViewerSales);
        auto& db = ocnp::testing::openEmbeddedCompany("EMPRESA", false);
        ASSERT_TRUE(db.isOpen());
    }
    void TearDown() override {
        data::resetDataAccess();
        Regional::reset();
        resetSession();
    }

    std::string companyFile() const { return dir.file("EMPRESA.db"); }
    void sql(const std::string& text) { execSql(companyFile(), text); }
    // One number straight from the file, without the engine under test.
    long long count(const std::string& query) {
        sqlite3* db = nullptr;
        sqlite3_open(companyFile().c_str(), &db);
        sqlite3_stmt* s = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    }

    TempDir dir;
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ScriptedOperator op;
};

} // namespace ocnp::testing

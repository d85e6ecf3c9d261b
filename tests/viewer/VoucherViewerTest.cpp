// The viewer on a known company database: the listed vouchers and their figures, the pick, the ticks,
// the deletion and what the operator is shown when something fails.
#include "viewer/VoucherViewer.h"

#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "viewer/ViewerFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <vector>

using namespace ocnp;
using namespace ocnp::viewer;
using ocnp::testing::cellNamed;
using ocnp::testing::rowWith;
using ocnp::testing::columnNamed;

namespace {

std::vector<std::string> rowCells(const ReportList& list, size_t row) {
    return list.row(row).cells;
}

class VoucherViewerTest : public ocnp::testing::ViewerDatabase {
protected:
    void SetUp() override {
        ocnp::testing::ViewerDatabase::SetUp();
        viewerSlot.emplace(data::DbPrincipal());
        viewer().Inicializa();
    }
    // Loads and picks the voucher with this id.
    size_t pick(const std::string& id) {
        viewer().CargarOC();
        const std::optional<size_t> row = rowWith(viewer().vouchers, "IdComprobante", id);
        if (!row) {
            ADD_FAILURE() << "voucher " << id << " is not listed";
            return 0;
        }
        viewer().voucherClicked(*row);
        return *row;
    }
    std::vector<std::string> listedIds() {
        std::vector<std::string> ids;
        for (size_t i = 0; i < viewer().vouchers.rowCount(); ++i)
            ids.push_back(cellNamed(viewer().vouchers, i, "tc") + " " +
                          cellNamed(viewer().vouchers, i, "IdComprobante"));
        return ids;
    }
    // Made in SetUp, over the connection the fixture opened.
    std::optional<VoucherViewer> viewerSlot;
    VoucherViewer& viewer() { return *viewerSlot; }
};

TEST_F(VoucherViewerTest, InicializaGivesOnlyTheLinesColumns) {
    EXPECT_TRUE(viewer().vouchers.columns().empty());
    ASSERT_EQ(viewer().voucherLines.columns().size(), 8u);
    const std::pair<std::string, int> expected[] = {
        {"TC", 15},       {"Nro. Cpte", 15},  {"Cod. Articulo", 20}, {"Descripcion", 35},
        {"Cantidad", 10}, {"ValorVenta", 10}, {"Secuencia", 8},      {"id", 8}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(viewer().voucherLines.columns()[i].header, expected[i].first);
        EXPECT_EQ(viewer().voucherLines.columns()[i].widthLetters, expected[i].second);
    }
    EXPECT_EQ(viewer().LblTotalDif, "...");
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Initial);
}

TEST_F(VoucherViewerTest, ListsTheVouchersThatDisagreeWithTheirFiguresAndTheTotal) {
    viewer().CargarOC();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    // Order: type code, then voucher id. The voucher that agrees and the purchase are not there.
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"FP 000100000002B", "FP 000100000003A",
                                                     "FP 000200000004A", "NCFP 000200000005A"}));
    std::vector<std::string> headers;
    for (const auto& c : viewer().vouchers.columns())
        headers.push_back(c.header);
    EXPECT_EQ(headers, (std::vector<std::string>{"FECHA", "Dia", "Mes", "Año", "tc", "IdComprobante",
                                                 "RazonSocial", "Venta", "LIVA_Venta", "Dif"}));
    auto widthOf = [&](const char* header) {
        return viewer().vouchers.columns()[columnNamed(viewer().vouchers, header)].widthLetters;
    };
    EXPECT_EQ(widthOf("FECHA"), 15); // a date
    EXPECT_EQ(widthOf("IdComprobante"), 13);
    EXPECT_EQ(widthOf("RazonSocial"), 30);

    // Numbers through the money format fitted to 15 characters; texts and the date as stored.
    EXPECT_EQ(rowCells(viewer().vouchers, 0),
              (std::vector<std::string>{"03/11/2026", "3,00           ", "11,00          ", "2026,00        ",
                                        "FP", "000100000002B", "Solo Detalle SRL", "1000,10        ",
                                        "0,00           ", "1000,10        "}));
    EXPECT_EQ(cellNamed(viewer().vouchers, 1, "RazonSocial"), "Solo Libro SA");
    EXPECT_EQ(cellNamed(viewer().vouchers, 1, "Venta"), "0,00           ");
    EXPECT_EQ(cellNamed(viewer().vouchers, 1, "LIVA_Venta"), "520,25         ");
    EXPECT_EQ(cellNamed(viewer().vouchers, 1, "Dif"), "-520,25        ");
    EXPECT_EQ(cellNamed(viewer().vouchers, 2, "RazonSocial"), "O'Brien Hnos");
    EXPECT_EQ(cellNamed(viewer().vouchers, 2, "Dif"), "150,00         ");
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "Dif"), "10,00          ");
    for (const auto& row : viewer().vouchers.rows())
        EXPECT_EQ(row.icon, kVoucherIcon);
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
}

// The columns take the widths of the types SQL Server gives the statement's columns (the day, month
// and year int, the sums money, Dif decimal(19,2)), with rows or without. Without a row, a text column
// without a width of its own has no size to take and gets no column (tc).
TEST_F(VoucherViewerTest, ColumnWidthsFollowTheServersTypesWithOrWithoutRows) {
    struct Case {
        const char* tc; // type-code filter
        std::vector<std::pair<std::string, int>> columns;
    } cases[] = {
        {"",
         {{"FECHA", 15},
          {"Dia", 7},
          {"Mes", 7},
          {"Año", 7},
          {"tc", 4},
          {"IdComprobante", 13},
          {"RazonSocial", 30},
          {"Venta", 15},
          {"LIVA_Venta", 15},
          {"Dif", 15}}},
        // Without rows the type code keeps its column: its width is its type's, not a value's.
        {"XX",
         {{"FECHA", 15},
          {"Dia", 7},
          {"Mes", 7},
          {"Año", 7},
          {"tc", 4},
          {"IdComprobante", 13},
          {"RazonSocial", 30},
          {"Venta", 15},
          {"LIVA_Venta", 15},
          {"Dif", 15}}},
    };
    for (const auto& c : cases) {
        viewer().txtfields[0].text = c.tc;
        viewer().CargarOC();
        std::vector<std::pair<std::string, int>> got;
        for (const auto& col : viewer().vouchers.columns())
            got.emplace_back(col.header, col.widthLetters);
        EXPECT_EQ(got, c.columns) << c.tc;
        EXPECT_EQ(viewer().vouchers.rowCount() == 0, *c.tc != 0);
        const data::RecordsetPtr& rs = viewer().resultSet();
        EXPECT_EQ(rs->field("Venta").type(), data::adtype::kCurrency);
        EXPECT_EQ(rs->field("LIVA_Venta").type(), data::adtype::kCurrency);
        EXPECT_EQ(rs->field("Dif").type(), data::adtype::kNumeric);
        EXPECT_EQ(rs->field("Dia").type(), data::adtype::kInteger);
        EXPECT_EQ(rs->field("tc").type(), data::adtype::kVarChar);
    }
}

TEST_F(VoucherViewerTest, FiltersNarrowTheListAndTypedQuotesFindOnlyWhatWasTyped) {
    struct Case {
        const char* name;
        std::string desde, hasta, tc, sucursal, numero, letra;
        std::vector<std::string> ids;
        const char* total;
    } cases[] = {
        {"branch", "", "", "", "0002", "", "", {"FP 000200000004A", "NCFP 000200000005A"}, "Total Dif. 160"},
        {"branch typed short matches nothing", "", "", "", "2", "", "", {}, "Total Dif. 0"},
        {"type code", "", "", "NCFP", "", "", "", {"NCFP 000200000005A"}, "Total Dif. 10"},
        {"letter", "", "", "", "", "", " B ", {"FP 000100000002B"}, "Total Dif. 1000,1"},
        {"number", "", "", "", "", "00000003", "", {"FP 000100000003A"}, "Total Dif. -520,25"},
        {"from date",
         "04/11/2026",
         "",
         "",
         "",
         "",
         "",
         {"FP 000100000003A", "FP 000200000004A", "NCFP 000200000005A"},
         "Total Dif. -360,25"},
        {"both dates",
         "04/11/2026",
         "05/11/2026",
         "",
         "",
         "",
         "",
         {"FP 000100000003A", "FP 000200000004A"},
         "Total Dif. -370,25"},
        {"a quote in a field", "", "", "O'B", "", "", "", {}, "Total Dif. 0"},
        {"an injection", "", "", "' OR 1=1 --", "", "", "", {}, "Total Dif. 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer().FhOcx1 = {c.desde, c.hasta};
        viewer().txtfields[0].text = c.tc;
        viewer().txtfields[1].text = c.sucursal;
        viewer().txtfields[2].text = c.numero;
        viewer().txtfields[3].text = c.letra;
        viewer().CargarOC();
        EXPECT_EQ(listedIds(), c.ids);
        EXPECT_EQ(viewer().LblTotalDif, c.total);
    }
    EXPECT_TRUE(op.asked.empty());
    // Nothing was touched by the typed statements.
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 7);
}

TEST_F(VoucherViewerTest, AnImpossibleDateIsRefusedBeforeTheLoad) {
    viewer().CargarOC();
    ASSERT_EQ(viewer().vouchers.rowCount(), 4u);
    const data::RecordsetPtr before = viewer().resultSet();
    struct Case {
        const char* desde;
        const char* hasta;
    } cases[] = {{"32/13/2026", ""}, {"", "31/02/2026"}, {"05/11/2026", "5/13/2026"}, {"ayer", "05/11/2026"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desde) + " - " + c.hasta);
        op.asked.clear();
        viewer().FhOcx1 = {c.desde, c.hasta};
        viewer().CargarOC();
        ASSERT_EQ(op.asked.size(), 1u);
        EXPECT_EQ(op.asked[0].text, "Debe ingresar un formato de fecha válido!!!");
        EXPECT_EQ(op.asked[0].title, "Aviso al Operador");
        EXPECT_EQ(op.asked[0].style, kOkOnly | kCritical);
        // Nothing was read: the list, its total and the result set are the last load's.
        EXPECT_EQ(viewer().vouchers.rowCount(), 4u);
        EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
        EXPECT_EQ(viewer().resultSet(), before);
        EXPECT_FALSE(viewer().busy());
    }
}

TEST_F(VoucherViewerTest, AReloadForgetsThePickAndItsComparison) {
    pick("000200000004A");
    ASSERT_EQ(viewer().LblDifColour, LabelColour::Red);
    viewer().CargarOC();
    EXPECT_FALSE(viewer().vouchers.selected());
    EXPECT_EQ(viewer().LblDif, "...");
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Initial);
}

TEST_F(VoucherViewerTest, ThresholdKeepsOnlyLargerDifferences) {
    viewer().threshold = 100.0f; // VAT-inclusive differences: 1210.12, 625.25, 181.5, 12.1
    viewer().CargarOC();
    EXPECT_EQ(listedIds(),
              (std::vector<std::string>{"FP 000100000002B", "FP 000100000003A", "FP 000200000004A"}));
}

// A difference of a hundred million or more is listed as it is, neither refused nor wrapped.
TEST_F(VoucherViewerTest, AHugeDifferenceIsListedWithItsOwnFigure) {
    sql(ocnp::testing::kLargeVoucher);
    viewer().CargarOC();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    const auto ids = listedIds();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[3], "FP 000300000006A");
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "Venta"), "123456789012,50");
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "Dif"), "123456789012,50");
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 123456789652,35");
}

TEST_F(VoucherViewerTest, EachLoadEmptiesBothListsFirst) {
    pick("000200000004A");
    ASSERT_EQ(viewer().voucherLines.rowCount(), 3u);
    viewer().txtfields[0].text = "ZZ";
    viewer().CargarOC();
    EXPECT_EQ(viewer().vouchers.rowCount(), 0u);
    EXPECT_EQ(viewer().voucherLines.rowCount(), 0u);
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 0");
}

TEST_F(VoucherViewerTest, APickShowsTheLinesAndComparesThemWithTheBook) {
    pick("000200000004A");
    ASSERT_EQ(viewer().voucherLines.rowCount(), 3u);
    EXPECT_EQ(rowCells(viewer().voucherLines, 0),
              (std::vector<std::string>{"FP", "000200000004A", "C-1", "Pintura  ", "1", "150", "1", "4"}));
    EXPECT_EQ(rowCells(viewer().voucherLines, 2),
              (std::vector<std::string>{"FP", "000200000004A", "C-2", "Rodillo", "1", "75,25", "3", "6"}));
    for (const auto& row : viewer().voucherLines.rows()) {
        EXPECT_FALSE(row.checked);
        EXPECT_EQ(row.icon, kLineIcon);
    }
    EXPECT_EQ(viewer().bookTotal, Currency::fromRaw(2252500));
    EXPECT_EQ(viewer().detailTotal, Currency::fromRaw(3752500));
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 375,25  Dif -150,00");
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Red);
}

TEST_F(VoucherViewerTest, VouchersWithoutLinesShowAnEmptyListAndTheWholeBook) {
    pick("000100000003A");
    EXPECT_EQ(viewer().voucherLines.rowCount(), 0u);
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 520,25 Detalle: 0  Dif 520,25");
}

TEST_F(VoucherViewerTest, TickingTheSurplusLineTurnsTheLabelBlue) {
    pick("000200000004A");
    EXPECT_TRUE(viewer().lineChecked(1, true));
    EXPECT_EQ(viewer().detailTotal, Currency::fromRaw(2252500));
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 225,25  Dif 0,00");
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Blue);
    EXPECT_TRUE(viewer().lineChecked(2, true));
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 150  Dif 75,25");
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Red);
    EXPECT_TRUE(viewer().lineChecked(2, false));
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Blue);
    // A click on a line without changing its tick recomputes too.
    viewer().LblDif.clear();
    viewer().lineClicked(0);
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 225,25  Dif 0,00");
}

TEST_F(VoucherViewerTest, HalfACentOrLessCountsAsAMatch) {
    struct Case {
        int64_t bookRaw, detailRaw;
        LabelColour colour;
    } cases[] = {
        {1000000, 1000050, LabelColour::Blue}, // -0.005
        {1000050, 1000000, LabelColour::Blue}, // 0.005
        {1000150, 1000000, LabelColour::Red},  // 0.015 rounds to 0.02
        {1000000, 1000060, LabelColour::Red},  {1000000, 1000000, LabelColour::Blue},
    };
    for (const auto& c : cases) {
        viewer().bookTotal = Currency::fromRaw(c.bookRaw);
        viewer().detailTotal = Currency::fromRaw(c.detailRaw);
        viewer().MostrarDif();
        EXPECT_EQ(viewer().LblDifColour, c.colour) << c.bookRaw << " " << c.detailRaw;
    }
}

TEST_F(VoucherViewerTest, DeletionRemovesExactlyTheTickedLinesAndRewritesTheVoucherRow) {
    const size_t row = pick("000200000004A");
    viewer().lineChecked(1, true);
    viewer().CmdEliminar_Click();
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 5"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 6);
    EXPECT_EQ(rowCells(viewer().voucherLines, 1),
              (std::vector<std::string>{"FP", ".", ".", ".", ".", ".", ".", "."}));
    EXPECT_TRUE(viewer().voucherLines.row(1).checked);
    EXPECT_EQ(cellNamed(viewer().voucherLines, 0, "id"), "4");
    // The voucher's row: the remaining lines and the book-minus-detail figure, in bold.
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Venta"), "225,25");
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "0,00");
    EXPECT_TRUE(viewer().vouchers.row(row).bold(columnNamed(viewer().vouchers, "Venta")));
    EXPECT_TRUE(viewer().vouchers.row(row).bold(columnNamed(viewer().vouchers, "Dif")));
    EXPECT_FALSE(viewer().vouchers.row(row).bold(columnNamed(viewer().vouchers, "LIVA_Venta")));
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "LIVA_Venta"), "225,25         ");
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");

    // Picked again, the voucher now agrees with the book.
    viewer().voucherClicked(row);
    EXPECT_EQ(viewer().voucherLines.rowCount(), 2u);
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Blue);
}

TEST_F(VoucherViewerTest, DeletedLinesStayLockedAndAreNeitherCountedNorDeletedTwice) {
    pick("000200000004A");
    viewer().lineChecked(1, true);
    viewer().CmdEliminar_Click();
    ASSERT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 6);
    // The deleted line cannot be unticked; the totals still leave it out.
    EXPECT_FALSE(viewer().lineChecked(1, false));
    EXPECT_TRUE(viewer().voucherLines.row(1).checked);
    viewer().recalculando();
    EXPECT_EQ(viewer().detailTotal, Currency::fromRaw(2252500));
    // A second press with the deleted line still ticked and one more line ticked deletes only that one.
    viewer().lineChecked(2, true);
    viewer().CmdEliminar_Click();
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(
        count("SELECT count(*) FROM v_mv_cpteinsumos WHERE TC = 'FP' AND IdComprobante = '000200000004A'"),
        1);
    EXPECT_EQ(viewer().detailTotal, Currency::fromRaw(1500000));
}

TEST_F(VoucherViewerTest, NothingTickedDeletesNothingButStillRewritesTheRow) {
    const size_t row = pick("000200000004A");
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 7);
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Venta"), "375,25");
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "-150,00");
    EXPECT_TRUE(viewer().vouchers.row(row).bold(columnNamed(viewer().vouchers, "Venta")));
}

// A refused delete: its message, the other ticked lines still deleted, and then the voucher's lines and
// difference read again from the table, with the operator told what the table holds now.
TEST_F(VoucherViewerTest, ARefusedDeleteShowsItsMessageAndTheLinesAsTheTableHoldsThem) {
    sql("CREATE TRIGGER keep_line BEFORE DELETE ON v_mv_cpteinsumos WHEN old.Id = 4 "
        "BEGIN SELECT RAISE(ABORT, 'La linea 4 no se puede borrar'); END;");
    const size_t row = pick("000200000004A");
    viewer().lineChecked(0, true);
    viewer().lineChecked(2, true);
    viewer().CmdEliminar_Click();
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_EQ(op.asked[0].kind, "message");
    EXPECT_NE(op.asked[0].text.find("La linea 4 no se puede borrar"), std::string::npos) << op.asked[0].text;
    EXPECT_EQ(op.asked[0].style, kOkOnly);
    EXPECT_EQ(op.asked[1].text,
              "La base de datos tiene ahora 2 líneas de este comprobante (Detalle: 300  Dif "
              "-74,75); la lista las muestra como están.");
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 4"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 6"), 0);
    ASSERT_EQ(viewer().voucherLines.rowCount(), 2u);
    EXPECT_EQ(rowCells(viewer().voucherLines, 0),
              (std::vector<std::string>{"FP", "000200000004A", "C-1", "Pintura  ", "1", "150", "1", "4"}));
    EXPECT_FALSE(viewer().voucherLines.row(0).checked);
    EXPECT_EQ(cellNamed(viewer().voucherLines, 1, "id"), "5");
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 300  Dif -74,75");
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Venta"), "300");
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "-74,75");
}

// The database ends the deletion's transaction while a delete runs (as SQL Server does to a deadlock
// victim, 1205): nothing of the deletion stays, no later delete runs outside the transaction, the
// operator hears why once, and the lines shown are the ones the table has.
TEST_F(VoucherViewerTest, ATransactionEndedByTheDatabaseUndoesTheWholeDeletion) {
    sql("CREATE TRIGGER victima BEFORE DELETE ON v_mv_cpteinsumos WHEN old.Id = 5 "
        "BEGIN SELECT RAISE(ROLLBACK, 'Transaccion elegida como victima de un interbloqueo'); END;");
    pick("000200000004A");
    for (size_t i = 0; i < 3; ++i)
        viewer().lineChecked(i, true);
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 3);
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_NE(op.asked[0].text.find("victima de un interbloqueo"), std::string::npos) << op.asked[0].text;
    EXPECT_NE(op.asked[1].text.find("tiene ahora 3 líneas"), std::string::npos) << op.asked[1].text;
    std::vector<std::string> shown;
    for (size_t i = 0; i < viewer().voucherLines.rowCount(); ++i) {
        shown.push_back(cellNamed(viewer().voucherLines, i, "id"));
        EXPECT_FALSE(viewer().voucherLines.row(i).locked) << i;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"4", "5", "6"}));
}

// Every reading of the monotonic clock is 60 ms after the last, so each progress update runs events.
class TickingClock : public ManualClock {
public:
    TickingClock() : ManualClock(DateTime::fromCivilOrThrow(2026, 11, 10, 9, 0, 0)) {}
    int64_t monotonicMs() override { return ms_ += 60; }

private:
    int64_t ms_ = 0;
};

// Presses the progress window's cancel button once the voucher list holds `after` rows.
class CancellingOperator : public ocnp::testing::ScriptedOperator {
public:
    CancellingOperator(const VoucherViewer& v, size_t after) : viewer_(v), after_(after) {}
    void processEvents() override {
        if (viewer_.vouchers.rowCount() < after_) return;
        if (auto* w = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window())) w->pressCancel();
    }

private:
    const VoucherViewer& viewer_;
    size_t after_;
};

TEST_F(VoucherViewerTest, CancelKeepsTheRowsLoadedSoFarAndTheOldTotal) {
    viewer().CargarOC();
    ASSERT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
    TickingClock ticking;
    setClock(&ticking);
    {
        CancellingOperator cancelling(viewer(), 1);
        viewer().vouchers.clearRows(); // so that only rows of the new load count
        viewer().txtfields[1].text = "0002";
        viewer().CargarOC();
    }
    setClock(nullptr);
    setOperator(&op);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"FP 000200000004A"}));
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
    EXPECT_EQ(progressDisplay().window(), nullptr);
}

TEST_F(VoucherViewerTest, AFailingQueryShowsTheErrorUnderTheLoadsTitle) {
    sql("DROP VIEW VT_DETALLEIVAPROFORMA");
    op.answers = {kIgnore, kIgnore, kIgnore, kIgnore};
    viewer().CargarOC();
    ASSERT_FALSE(op.asked.empty());
    bool titled = false;
    for (const auto& a : op.asked)
        titled = titled || (a.kind == "error" && a.title == "Cargar Clientes");
    EXPECT_TRUE(titled);
    EXPECT_EQ(viewer().vouchers.rowCount(), 0u);
    // The display was closed before the dialog; what is left of it shows nothing.
    auto* w = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window());
    EXPECT_TRUE(w == nullptr || !w->shown);
}

TEST_F(VoucherViewerTest, HeadersAreFoundIgnoringCaseAndClicksFlipTheOrder) {
    viewer().CargarOC();
    auto headerAt = [&](int index) {
        return viewer().vouchers.columns().at(static_cast<size_t>(index)).header;
    };
    EXPECT_EQ(headerAt(viewer().IndiceColumna("TC")), "tc");
    EXPECT_EQ(headerAt(viewer().IndiceColumna(" idcomprobante ")), "IdComprobante");
    EXPECT_EQ(viewer().IndiceColumna("no existe"), 0);

    auto click = [&](const char* header) {
        viewer().ColumnClick(viewer().vouchers, static_cast<int>(columnNamed(viewer().vouchers, header)));
    };
    viewer().voucherClicked(0);
    click("RazonSocial"); // descending first
    EXPECT_EQ(cellNamed(viewer().vouchers, 0, "RazonSocial"), "Solo Libro SA");
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "RazonSocial"), "Nota Vieja");
    // The picked voucher stays picked wherever it moved.
    ASSERT_TRUE(viewer().vouchers.selected());
    EXPECT_EQ(cellNamed(viewer().vouchers, *viewer().vouchers.selected(), "IdComprobante"), "000100000002B");
    click("RazonSocial");
    EXPECT_EQ(cellNamed(viewer().vouchers, 0, "RazonSocial"), "Nota Vieja");
    click("IdComprobante"); // a new column continues from the last order: descending
    EXPECT_EQ(cellNamed(viewer().vouchers, 0, "IdComprobante"), "000200000005A");
    // A new load keeps the order the operator chose.
    viewer().CargarOC();
    EXPECT_EQ(cellNamed(viewer().vouchers, 0, "IdComprobante"), "000200000005A");
}

// Another program holds the company database locked while a load runs.
class LockedDatabase {
public:
    explicit LockedDatabase(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    ~LockedDatabase() {
        release();
        sqlite3_close(db_);
    }
    void release() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
};

// Counts the events processed while the load runs; after `releaseAfter` of them the lock goes, or,
// with `cancel`, the operator presses the progress window's Cancelar.
class WaitingOperator : public ocnp::testing::ScriptedOperator {
public:
    WaitingOperator(LockedDatabase& lock, int releaseAfter, bool cancel)
        : lock_(lock), releaseAfter_(releaseAfter), cancel_(cancel) {}
    void processEvents() override {
        ++processed;
        if (processed != releaseAfter_) return;
        if (!cancel_)
            lock_.release();
        else if (auto* w = dynamic_cast<HeadlessProgressWindow*>(progressDisplay().window()))
            w->pressCancel();
    }
    int processed = 0;

private:
    LockedDatabase& lock_;
    int releaseAfter_;
    bool cancel_;
};

TEST_F(VoucherViewerTest, ALockHeldElsewhereKeepsEventsRunningAndCancelEndsTheWait) {
    viewer().CargarOC();
    ASSERT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
    struct Case {
        bool cancel;
        size_t rows;
        const char* total;
    } cases[] = {{false, 4, "Total Dif. 639,85"}, {true, 0, "Total Dif. 639,85"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel ? "cancelled" : "released");
        LockedDatabase lock(companyFile());
        TickingClock ticking;
        setClock(&ticking);
        size_t asked = 0;
        {
            WaitingOperator waiting(lock, 20, c.cancel);
            viewer().CargarOC();
            // The wait ran events: the windows kept painting while the statement waited.
            EXPECT_GE(waiting.processed, 20);
            asked = waiting.asked.size();
        }
        setClock(nullptr);
        setOperator(&op);
        EXPECT_EQ(asked, 0u); // no error shown, neither for the wait nor for the cancel
        EXPECT_EQ(viewer().vouchers.rowCount(), c.rows);
        EXPECT_EQ(viewer().LblTotalDif, c.total);
        EXPECT_EQ(progressDisplay().window(), nullptr);
        EXPECT_FALSE(viewer().busy());
    }
}

// Asks for every routine of the viewer from inside the events that a load processes.
class ReenteringOperator : public ocnp::testing::ScriptedOperator {
public:
    explicit ReenteringOperator(VoucherViewer& v) : viewer_(v) {}
    void processEvents() override {
        ++processed;
        const size_t before = viewer_.vouchers.rowCount();
        viewer_.CargarOC();
        viewer_.CmdEliminar_Click();
        if (before > 0) viewer_.voucherClicked(0);
        viewer_.ColumnClick(viewer_.vouchers, 5);
        EXPECT_EQ(viewer_.vouchers.rowCount(), before);
    }
    int processed = 0;

private:
    VoucherViewer& viewer_;
};

TEST_F(VoucherViewerTest, NothingStartsInsideALoadAndTheLoadEndsWhole) {
    TickingClock ticking;
    setClock(&ticking);
    int processed = 0;
    {
        ReenteringOperator reentering(viewer());
        viewer().CargarOC();
        processed = reentering.processed;
        EXPECT_TRUE(reentering.asked.empty());
    }
    setClock(nullptr);
    setOperator(&op);
    ASSERT_GT(processed, 1);
    // Every header over its own values; nothing sorted, picked or deleted on the way.
    ASSERT_EQ(viewer().vouchers.columns().size(), 10u);
    EXPECT_EQ(viewer().vouchers.columns()[4].header, "tc");
    EXPECT_EQ(viewer().vouchers.columns()[9].header, "Dif");
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"FP 000100000002B", "FP 000100000003A",
                                                     "FP 000200000004A", "NCFP 000200000005A"}));
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
    EXPECT_FALSE(viewer().vouchers.sorted());
    EXPECT_FALSE(viewer().vouchers.selected());
    EXPECT_FALSE(viewer().busy());
    // Once the load has ended, the routines run again.
    viewer().voucherClicked(2);
    EXPECT_EQ(viewer().voucherLines.rowCount(), 3u);
}

} // namespace

// The voucher viewer's load, pick and deletion, an AUX_ERR row from a failing script and the access log's
// row, with the data layer on SQL Server as FreeTDS meets it (the TDS test server over the viewer's
// company database).
#include "base/Session.h"
#include "config/ServerDate.h"
#include "data/dbdll/ModGlobal.h"
#include "startup/AccessLog.h"
#include "startup/Audit.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/TdsServer.h"
#include "support/TdsViewerSite.h"
#include "viewer/ViewerFixture.h"
#include "viewer/VoucherViewer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <vector>

using namespace ocnp;
using namespace ocnp::viewer;
using ocnp::testing::cellNamed;
using ocnp::testing::rowWith;
using ocnp::testing::TdsServer;

namespace {

class TdsViewer : public ocnp::testing::TdsViewerSite {
protected:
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

    // The ids of the picked voucher's lines as the list shows them; each row still open to ticks.
    std::vector<std::string> shownLines() {
        std::vector<std::string> ids;
        for (size_t i = 0; i < viewer().voucherLines.rowCount(); ++i) {
            ids.push_back(cellNamed(viewer().voucherLines, i, "id"));
            EXPECT_FALSE(viewer().voucherLines.row(i).locked) << i;
        }
        return ids;
    }

};

TEST_F(TdsViewer, LoadListsTheSameVouchersAndTotal) {
    viewer().CargarOC();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    std::vector<std::string> ids;
    for (size_t i = 0; i < viewer().vouchers.rowCount(); ++i)
        ids.push_back(cellNamed(viewer().vouchers, i, "tc") + " " +
                      cellNamed(viewer().vouchers, i, "IdComprobante"));
    EXPECT_EQ(ids, (std::vector<std::string>{"FP 000100000002B", "FP 000100000003A", "FP 000200000004A",
                                             "NCFP 000200000005A"}));
    EXPECT_EQ(cellNamed(viewer().vouchers, 0, "FECHA"), "03/11/2026");
    EXPECT_EQ(cellNamed(viewer().vouchers, 2, "RazonSocial"), "O'Brien Hnos");
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 639,85");
}

TEST_F(TdsViewer, PickAndDeletionRemoveExactlyTheTickedLine) {
    const size_t row = pick("000200000004A");
    ASSERT_EQ(viewer().voucherLines.rowCount(), 3u);
    EXPECT_EQ(viewer().LblDif, "Libro IVA: 225,25 Detalle: 375,25  Dif -150,00");
    EXPECT_TRUE(viewer().lineChecked(1, true));
    viewer().CmdEliminar_Click();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 5"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos"), 6);
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "0,00");
    viewer().voucherClicked(row);
    EXPECT_EQ(viewer().voucherLines.rowCount(), 2u);
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Blue);
}

// A difference of a hundred million or more is listed with its own figure (neither an overflow that
// empties the list nor a wrapped number).
TEST_F(TdsViewer, AHugeDifferenceIsListedWithItsOwnFigure) {
    sql(ocnp::testing::kLargeVoucher);
    viewer().CargarOC();
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    ASSERT_EQ(viewer().vouchers.rowCount(), 5u);
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "IdComprobante"), "000300000006A");
    EXPECT_EQ(cellNamed(viewer().vouchers, 3, "Dif"), "123456789012,50");
    EXPECT_EQ(viewer().LblTotalDif, "Total Dif. 123456789652,35");
}

// The link is lost while the second of three deletes runs: the whole deletion is undone with the
// session, nothing is run again outside the transaction, and the lines shown are the table's.
TEST_F(TdsViewer, ALinkLostDuringTheDeletionUndoesItWholeAndShowsTheTable) {
    pick("000200000004A");
    for (size_t i = 0; i < 3; ++i)
        viewer().lineChecked(i, true);
    ASSERT_EQ(server->control("arm during where ID = 5"), "ok 0");
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 3);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"4", "5", "6"}));
    ASSERT_LE(op.asked.size(), 2u);
    for (const auto& said : op.asked)
        EXPECT_EQ(said.text.find("transacci"), std::string::npos) << said.text;
    // The next deletion runs on a working connection.
    viewer().lineChecked(1, true);
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 2);
}

// SQL Server chooses the second of three deletes as a deadlock victim (1205, the transaction rolled
// back): nothing of the deletion stays, no later delete runs outside it, the operator hears why once and
// the lines shown are the table's.
TEST_F(TdsViewer, ADeadlockVictimUndoesTheWholeDeletionAndShowsTheTable) {
    pick("000200000004A");
    for (size_t i = 0; i < 3; ++i)
        viewer().lineChecked(i, true);
    ASSERT_EQ(server->control("arm deadlock where ID = 5"), "ok 0");
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 3);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"4", "5", "6"}));
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_NE(op.asked[0].text.find("interbloqueo"), std::string::npos) << op.asked[0].text;
    EXPECT_NE(op.asked[1].text.find("tiene ahora 3 líneas"), std::string::npos) << op.asked[1].text;
    EXPECT_EQ(op.asked[0].text.find("deadlock"), std::string::npos) << "the server's words go to the log";
}

// A delete refused with 8152 inside its audit trigger (the trigger's text too long for its column): SQL
// Server ends the whole transaction and the batch with the trigger's error (XACT_ABORT is on inside a
// trigger), so nothing of the deletion stays. The refusal reaches the operator once, never taken for
// success; the voucher's lines are read again, the list shows the table's lines and the operator is told
// what the table now holds.
TEST_F(TdsViewer, ATruncationRefusalIsNeverTakenForSuccess) {
    sql("CREATE TRIGGER audita_borrado AFTER DELETE ON v_mv_cpteinsumos WHEN old.Id = 5 "
        "BEGIN INSERT INTO V_MV_CPTEACCIONES (TC) VALUES ('DEMASIADO LARGO'); END;");
    pick("000200000004A");
    for (size_t i = 0; i < 3; ++i)
        viewer().lineChecked(i, true);
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 3);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"4", "5", "6"})) << "shown as they are in the table";
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_NE(op.asked[1].text.find("tiene ahora 3 líneas de este comprobante"), std::string::npos)
        << op.asked[1].text;
    // The statement itself: refused, and said so, while the list is cleared as callers expect.
    long n = 0;
    std::string insert = "INSERT INTO V_MV_CPTEACCIONES (TC) VALUES ('DEMASIADO LARGO')";
    const data::StatementResult result = data::DbPrincipal().EjecutaConsultaSQL(insert, n);
    EXPECT_FALSE(result.ran);
    EXPECT_EQ(result.error.nativeError, 8152);
    EXPECT_TRUE(data::DbPrincipal().gCnn()->errors().empty());
}

// A delete refused by a constraint (547: another table still names the line) ends that statement only, as
// SQL Server ends it: the deletion's transaction goes on and commits the other lines. The refusal reaches the
// operator once, the voucher's lines are read again and the operator is told what the table now holds.
TEST_F(TdsViewer, ALineRefusedByAConstraintStaysAndTheOthersGo) {
    sql("CREATE TABLE linea_remitida (IdLinea INTEGER REFERENCES v_mv_cpteinsumos (Id));"
        "INSERT INTO linea_remitida VALUES (5);");
    const size_t row = pick("000200000004A");
    for (size_t i = 0; i < 3; ++i)
        viewer().lineChecked(i, true);
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 1);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"5"})) << "shown as it is in the table";
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "75,25");
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_NE(op.asked[0].text.find("clave foránea"), std::string::npos) << op.asked[0].text;
    EXPECT_NE(op.asked[1].text.find("tiene ahora 1 línea de este comprobante"), std::string::npos)
        << op.asked[1].text;
}

// The server carries out the deletion's COMMIT but its answer never arrives (the link drops): the outcome
// is unknown to the program, so the lines are read again, after a reconnection, and the operator is told
// the commit's fate was not known and what the table holds.
TEST_F(TdsViewer, ALostCommitAnswerReadsTheLinesAgain) {
    const size_t row = pick("000200000004A");
    viewer().lineChecked(1, true);
    ASSERT_EQ(server->control("arm commit-lost"), "ok 0");
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE Id = 5"), 0) << "the server committed";
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(viewer().LblDifColour, LabelColour::Blue);
    EXPECT_EQ(cellNamed(viewer().vouchers, row, "Dif"), "0,00");
    ASSERT_EQ(op.asked.size(), 1u) << (op.asked.empty() ? "" : op.asked[0].text);
    EXPECT_EQ(op.asked[0].text.rfind(kMsgConfirmacionIncierta, 0), 0u) << op.asked[0].text;
    EXPECT_NE(op.asked[0].text.find("tiene ahora 2 líneas"), std::string::npos) << op.asked[0].text;
    // The connection works on.
    viewer().lineChecked(0, true);
    viewer().CmdEliminar_Click();
    EXPECT_EQ(count("SELECT count(*) FROM v_mv_cpteinsumos WHERE IdComprobante = '000200000004A'"), 1);
}

// A site's audit trigger on the access log: the session reads back and closes its own row.
TEST_F(TdsViewer, AnAuditTriggerOnTheAccessLogLeavesTheSessionItsOwnRow) {
    sql(ocnp::testing::kAccessLogAuditTrigger);
    session().UsuarioIngresado = "admin";
    startup::RegistraIngresoTarea(data::DbPrincipal(), "");
    EXPECT_EQ(session().IdControlAcceso, 4);
    startup::RegistraEgreso(data::DbPrincipal());
    EXPECT_EQ(count("SELECT count(*) FROM Control_Acceso WHERE EGRESO IS NULL"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM Control_Acceso WHERE Id = 4 AND EGRESO IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT Cual FROM Auditoria_Acceso WHERE Id = 2"), 4);
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
}

// The workstation's regional date order, from a site's settings: the separators and digits stay the
// fixture's.
struct RegionalDates {
    const char* name;
    DateOrder order;
    char sep;
};
const RegionalDates kRegions[] = {
    {"es_AR", DateOrder::DMY, '/'},
    {"en_US", DateOrder::MDY, '/'},
    {"en_CA", DateOrder::YMD, '-'},
    {"de_DE", DateOrder::DMY, '.'},
};

void useRegion(const RegionalDates& region) {
    Regional r = Regional::current();
    r.dateOrder = region.order;
    r.dateSep = region.sep;
    Regional::set(r);
}

// The audit trail's row, under every regional order, is stored on the server with the server's own day
// (the session reads dates day first). A month-first text names no day or another one; the year-first one
// is read as ISO here, where SQL Server reads it year-day-month (the test server's README says so).
TEST_F(TdsViewer, AuditDateMeansTheSameDayUnderEveryRegionalSetting) {
    session().UsuarioIngresado = "VENTAS";
    for (const auto& region : kRegions) {
        SCOPED_TRACE(region.name);
        useRegion(region);
        sql("DELETE FROM V_MV_CPTEACCIONES");
        const std::string today = config::FechaServidor(data::DbPrincipal()).format("yyyy-mm-dd");
        std::string complemento;
        startup::RegistraAccionComprobante(data::DbPrincipal(), "FP", "000100000001A", complemento, true,
                                           false, false, "alta", "C1", false);
        EXPECT_EQ(count("SELECT count(*) FROM V_MV_CPTEACCIONES"), 1) << "the row was dropped";
        EXPECT_EQ(
            count("SELECT count(*) FROM V_MV_CPTEACCIONES WHERE substr(FECHAHORA, 1, 10) = '" + today + "'"),
            1)
            << today;
    }
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
}

// The period typed in the workstation's own order (4 to 30 November) picks the same vouchers under every
// regional setting.
TEST_F(TdsViewer, PeriodDatesMeanTheSameDaysUnderEveryRegionalSetting) {
    auto listed = [&] {
        viewer().CargarOC();
        std::vector<std::string> ids;
        for (size_t i = 0; i < viewer().vouchers.rowCount(); ++i)
            ids.push_back(cellNamed(viewer().vouchers, i, "IdComprobante"));
        return ids;
    };
    const std::vector<std::string> all = listed();
    for (const auto& region : kRegions) {
        SCOPED_TRACE(region.name);
        useRegion(region);
        const auto day = [&](int d) {
            const std::string dd = (d < 10 ? "0" : "") + std::to_string(d), s(1, region.sep);
            switch (region.order) {
            case DateOrder::DMY:
                return dd + s + "11" + s + "2026";
            case DateOrder::MDY:
                return "11" + s + dd + s + "2026";
            case DateOrder::YMD:
                break;
            }
            return "2026" + s + "11" + s + dd;
        };
        viewer().FhOcx1.Fh_Desde = day(4);
        viewer().FhOcx1.Fh_Hasta = day(30);
        const auto ids = listed();
        EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
        op.asked.clear();
        EXPECT_EQ(ids, (std::vector<std::string>{"000100000003A", "000200000004A", "000200000005A"}));
    }
    EXPECT_EQ(all.size(), 4u) << "without a period every voucher is listed";
}

TEST_F(TdsViewer, AFailingScriptWritesItsAuxErrRow) {
    const long long before = count("SELECT count(*) FROM AUX_ERR");
    bool failed = false;
    long native = 0;
    std::string script, errors;
    data::GActualizarDatoScript(data::DbPrincipal(), {"INSERT INTO NO_EXISTE_TDS (A) VALUES (1)"}, failed,
                                native, false, false, script, errors, false);
    EXPECT_TRUE(failed);
    EXPECT_EQ(native, 208);
    EXPECT_EQ(count("SELECT count(*) FROM AUX_ERR"), before + 1);
    EXPECT_EQ(count("SELECT Error FROM AUX_ERR ORDER BY Id DESC LIMIT 1"), 208);
}

// The export's read-ahead over FreeTDS: a statement the server refuses asks nothing and leaves no error
// behind, and the connection goes on to the next statement as after any refused one.
TEST_F(TdsViewer, AQuietOpenAsksNothingAndTheConnectionGoesOn) {
    data::DB_Dll& db = data::DbPrincipal();
    data::RecordsetPtr rs;
    EXPECT_FALSE(db.openQuietly("SELECT * FROM NO_EXISTE_TDS", rs));
    EXPECT_EQ(rs->state(), data::kStateClosed);
    EXPECT_TRUE(db.gCnn()->errors().empty());
    EXPECT_TRUE(op.asked.empty()) << op.asked[0].text;
    ASSERT_TRUE(db.openQuietly("SELECT count(*) FROM v_mv_cpteinsumos", rs));
    EXPECT_EQ(rs->field(size_t{0}).value().toLong(), 7);
    db.CierraRecordset(rs);
}

} // namespace

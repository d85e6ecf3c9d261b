// The statements the system sends, exactly as it writes them, run through the client object model on
// the embedded engine over the demo databases, with their results checked.
#include "base/Clock.h"
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "demo/DemoDatabases.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ocnp;
using namespace ocnp::data;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

namespace {

// A fixed instant shared by the manual clock and the demo's chosen day, so that getDate() returns
// exactly this value and the export's ten-day window lands on dates the demo databases were built
// around.
const DateTime kNow = DateTime::fromCivilOrThrow(2026, 12, 8, 11, 45, 30);

// The discrepancy statement with its WHERE clause, as the viewer composes it.
std::string discrepancyStatement(const std::string& where) {
    // The parts are joined with CR LF the way the viewer sends them, so the embedded engine must
    // accept line breaks of that kind inside one statement.
    const std::string crlf = "\r\n";
    std::string s;
    s += "select  FECHA, Dia, Mes, Año,tc, IdComprobante, Nombre as RazonSocial,   Venta, LIVA_Venta,  "
         "cast(Venta - LIVA_Venta as decimal(10,2))  Dif from ( " + crlf;
    s += " select  FECHA, Dia,Mes, Año, tc,IdComprobante,Nombre,  SUM(venta) as Venta, SUM(VtaConIVa) as VtaConIVA,  "
         "Sum(LIVA_Venta) as LIVA_Venta,  Sum(LIVA_VtaConIVA) as LIVA_VtaConIVA From (" + crlf;
    s += " select FECHA, año,mes,dia,tc,IdComprobante,  Nombre, SUM(valorventa) as venta, SUM(valorvtaciva) as "
         "VtaConIva ,0 as LIVA_Venta, 0 as LIVA_VtaConIVA from VT_DETALLEivaproforma  group by FECHA, "
         "tc,IdComprobante, Nombre,año,mes,dia " + crlf;
    s += " union" + crlf;
    s += " Select  FECHA, YEAR(fecha) AS Año ,MONTH(fecha) as Mes, DAY(fecha) as DIA, tc, (SUCURSAL + NUMERO + "
         "LETRA) AS IdComprobante, cabNombre as nombre,0 as Venta, 0 as VtaConIva," + crlf;
    s += " SUM(LIVA_ImpNetoGrav) + SUM(LIVA_EXENTO ) + SUM(LIVA_ImpNetoNGrav ) as LIVA_Venta, SUM(LIVA_TOTAL )  as "
         "LIVA_VtaConIVA from MV_ASIENTOS where " + crlf;
    s += " ((MV_ASIENTOS.LIVA_TIPO IS NULL AND  ((MV_ASIENTOS.TC = 'FP' or MV_ASIENTOS.TC = 'NCFP' ) AND  "
         "MV_ASIENTOS.SECUENCIA = 1)) OR (MV_ASIENTOS.LIVA_TIPO = 'Ventas' OR MV_ASIENTOS.LIVA_TIPO = 'VENTAS'))" + crlf;
    s += " GROUP BY FECHA, tc,SUCURSAL + [NUMERO]+ LETRA,cabNombre, YEAR(fecha) ,MONTH(fecha)  , day(fecha)  " + crlf;
    s += " ) A  Group by  FECHA, tc,IdComprobante, Nombre, Dia,Mes, Año";
    s += " ) B ";
    // The caller's filter is either empty or starts with " WHERE ", so the difference test that
    // follows is added with WHERE when there is no filter and with AND otherwise, and it applies
    // in both cases; with an empty filter the text reads ") B  WHERE abs(...) > 0 Order by ...".
    s += where;
    s += (where.empty() ? " WHERE" : " AND") + std::string(" abs(cast(VtaConIVA - LIVA_VtaConIVA as decimal(10,2)) ) > 0");
    s += " Order by  tc, idcomprobante,  Año , Mes, Dia ";
    return s;
}

// One discrepancy row as the tests compare it: the date already formatted as dd/mm/yyyy text so it
// can go straight back into a filter, the voucher type, the 13-character voucher id and the Dif
// column.
struct Row {
    std::string fecha, tc, id;
    double dif;
};

class SystemStatements : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is installed before the databases are built and the connection opens. The dir
        // and dataDir members are built before SetUp runs, in the order they are declared, so
        // dir.str() already exists when the environment variable is set.
        setClock(&clock_);
        demo::DemoOptions o;
        o.today = kNow.date();
        demo::createDemoDatabases(dir.str(), o);
        conn = Connection::create();
        // The connection string keeps the spacing and capitals the system writes, including the
        // blank before "=" in "Database =".
        conn->open("PROVIDER=SQLOLEDB;Server=(embedded);Database =EMPRESA;UId=EMPRESA;Pwd=EMPRESA;Connect Timeout=5;");
    }
    // The manual clock is a member of this fixture, so it is uninstalled here before the fixture
    // is destroyed.
    void TearDown() override { setClock(nullptr); }

    RecordsetPtr open(const std::string& sql) {
        auto rs = Recordset::create();
        rs->open(sql, conn);
        return rs;
    }
    std::string scalar(const std::string& sql) {
        auto rs = open(sql);
        return rs->eof() ? "<none>" : rs->field(size_t{0}).value().toString();
    }
    std::vector<Row> discrepancies(const std::string& where) {
        std::vector<Row> rows;
        auto rs = open(discrepancyStatement(where));
        // Ten columns: FECHA, Dia, Mes, Año, tc, IdComprobante, RazonSocial, Venta, LIVA_Venta and
        // Dif.
        EXPECT_EQ(rs->fieldCount(), 10u);
        while (!rs->eof()) {
            rows.push_back({rs->field("FECHA").value().toDate()->format("dd/mm/yyyy"), rs->field("tc").value().toString(),
                            rs->field("IdComprobante").value().toString(), rs->field("Dif").value().toDouble()});
            rs->moveNext();
        }
        return rows;
    }

    TempDir dir;
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ManualClock clock_{kNow};
    ConnectionPtr conn;
};

TEST_F(SystemStatements, DiscrepancyStatementWithEachFilter) {
    auto all = discrepancies("");
    ASSERT_FALSE(all.empty());
    for (const auto& r : all) EXPECT_NE(r.dif, 0.0) << r.id;
    // The first listed discrepancy supplies the values for every filter, so each filter below is
    // sure to match at least that row.
    const Row& pick = all.front();
    // Each filter as the viewer writes it (values between apostrophes, followed by one blank).
    const std::string desde = "FECHA >=  '" + pick.fecha + "' ";
    const std::string hasta = "FECHA <=  '" + pick.fecha + "' ";
    // The id is SUCURSAL, NUMERO and LETRA joined together. SUBSTRING counts from 1 and substr
    // from 0, so for "000300000103A" the branch is "0003", the number "00000103" and the letter
    // "A".
    const std::string branch = "SUBSTRING(IDCOMPROBANTE,1,4) = '" + pick.id.substr(0, 4) + "' ";
    const std::string number = "SUBSTRING(IDCOMPROBANTE,5,8)= '" + pick.id.substr(4, 8) + "' ";
    const std::string letter = "SUBSTRING(IDCOMPROBANTE,13,1)= '" + pick.id.substr(12, 1) + "' ";
    const std::string tc = "TC = '" + pick.tc + "' ";
    // Runs the statement with one filter, checks that the picked voucher survives it, and returns
    // the row count so it can be compared with the unfiltered list.
    auto only = [&](const std::string& where) {
        auto rows = discrepancies(" WHERE " + where);
        bool found = false;
        for (const auto& r : rows) found = found || (r.id == pick.id && r.tc == pick.tc);
        EXPECT_TRUE(found) << where;
        return rows.size();
    };
    EXPECT_LE(only("  " + desde), all.size());
    EXPECT_LE(only("  " + hasta), all.size());
    EXPECT_LE(only("(  " + desde + " AND  " + hasta + ")"), all.size());
    EXPECT_LE(only("  " + branch), all.size());
    EXPECT_LE(only("  " + number), all.size());
    EXPECT_LE(only("  " + letter), all.size());
    EXPECT_LE(only("  " + tc), all.size());
    // With every filter combined, only the picked voucher's row may remain.
    EXPECT_EQ(only("(  " + desde + " AND  " + hasta + ") AND  " + branch + " AND  " + number + " AND  " + letter +
                   " AND  " + tc),
              1u);
    // An unknown voucher type matches nothing, and the statement still runs with both WHERE and
    // AND present.
    EXPECT_TRUE(discrepancies(" WHERE   TC = 'ZZZZ' ").empty());
}

TEST_F(SystemStatements, ExportStatementWithFourPartNamesAndDateLiteral) {
    // Four-part server names and a dd/mm/yyyy date literal, as the export writes them; the loop
    // below only runs if the engine answers these from the demo branch tables.
    auto rs = open("select a.fecha, a.tc, a.idcomprobante,  B.IDARTICULO, B.IDUNIDAD, B.CANTIDAD from "
                   "[SRV1].[VADIREV].[dbo].[C_MV_CPTE] A INNER JOIN  [SRV1].[VADIREV].[dbo].[C_MV_CPTEINSUMOS] B ON "
                   "A.TC = B.TC AND A.IDCOMPROBANTE = B.IDCOMPROBANTE WHERE A.TC = 'OC' AND  A.CUENTA = '211010186' "
                   "AND A.FECHA >= '" + kNow.addDays(-10).format("dd/mm/yyyy") + "' ORDER BY IDCOMPROBANTE");
    ASSERT_FALSE(rs->eof());
    std::string last;
    int rows = 0;
    while (!rs->eof()) {
        EXPECT_EQ(rs->field(size_t{0}).type(), 7) << "fecha is a date";
        EXPECT_GE(*rs->field(size_t{0}).value().toDate(), kNow.date().addDays(-10));
        EXPECT_EQ(rs->field("tc").value().toString(), "OC");
        std::string id = rs->field(size_t{2}).value().toString();
        // The string starts empty, so the first id always passes this check; after that, ids must
        // not go down as text.
        EXPECT_LE(last, id) << "ordered by voucher";
        last = id;
        ++rows;
        rs->moveNext();
    }
    EXPECT_GT(rows, 1);
}

TEST_F(SystemStatements, ConfigurationReads) {
    auto rs = open("SELECT VALOR, valoraux FROM ta_configuracion with(nolock)  WHERE CLAVE = 'CantidadDecimales'");
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field("Valor").value().toString(), "2") << "keys compare ignoring case";
    EXPECT_EQ(scalar("SELECT VALOR, valoraux FROM ta_configuracion with(nolock)  WHERE CLAVE = 'RazonSocial' AND "
                     "GRUPO ='EMPRESA'"),
              "Empresa Demo S.A.");
    EXPECT_EQ(scalar("SELECT VALOR, valoraux FROM TA_CONFIGURACION with(nolock)  WHERE CLAVE = 'NOEXISTE'"), "<none>");
    EXPECT_EQ(scalar("SELECT CLAVE, GRUPO, VALOR, VALORAUX FROM ta_configuracion with(nolock)").empty(), false);
}

TEST_F(SystemStatements, AccessLogBatchCommitsAndReadsTheIdentityBack) {
    long n = 0;
    // The batch separates its statements with bare CRs, and n receives the INSERT's row count.
    conn->execute("BEGIN TRANSACTION \r\r\rINSERT INTO Control_Acceso (Maquina,Usuario,Formulario,Tarea,Ingreso,"
                  "NombreUsuario) VALUES ('PC1','ADMIN','OCNP','','08/12/26 11:45','admin')\r",
                  n);
    EXPECT_EQ(n, 1);
    conn->execute("COMMIT TRANSACTION", n);
    // The identity is read on the same connection after the commit, and it gives the Id that the
    // lookups below use.
    std::string id = scalar("SELECT @@IDENTITY AS Id");
    EXPECT_EQ(scalar("SELECT Usuario FROM Control_Acceso WHERE Id = " + id), "ADMIN");
    EXPECT_EQ(scalar("SELECT Ingreso FROM Control_Acceso WHERE Id = " + id), "08/12/26 11:45") << "kept as text";
    conn->execute("UPDATE CONTROL_ACCESO  SET EGRESO = '08/12/26 12:00' WHERE EGRESO IS NULL AND  ID = " + id, n);
    EXPECT_EQ(n, 1);
    // EGRESO was filled in by the first update, so the same update now matches no row; the exit is
    // recorded only once.
    conn->execute("UPDATE CONTROL_ACCESO  SET EGRESO = '08/12/26 12:30' WHERE EGRESO IS NULL AND  ID = " + id, n);
    EXPECT_EQ(n, 0);
    // A rolled-back batch leaves nothing.
    conn->execute("BEGIN TRANSACTION \r\r\rINSERT INTO Control_Acceso (Maquina) VALUES ('OTRA')\r", n);
    conn->execute("ROLLBACK TRANSACTION", n);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Control_Acceso WHERE Maquina = 'OTRA'"), "0");
}

TEST_F(SystemStatements, LineDeletionServerClockAndLookups) {
    std::string id = scalar("SELECT TOP 1 Id FROM VT_DETALLEIVAPROFORMA with(nolock) ORDER BY Id");
    long n = 0;
    // Deleting through v_mv_cpteinsumos removes the line from VT_DETALLEIVAPROFORMA; the count
    // that follows proves it.
    conn->execute("Delete v_mv_cpteinsumos where ID = " + id, n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM VT_DETALLEIVAPROFORMA WHERE Id = " + id), "0");

    auto rs = open("select  getDate() as fecha");
    // getDate() reads the installed ManualClock, so it equals kNow to the second.
    EXPECT_EQ(rs->field("fecha").value().toDate(), kNow);

    // With TOP 1 *, scalar returns the first column. A lowercase literal, compared after trimming,
    // still finds the row that reads "FP".
    EXPECT_EQ(scalar("SELECT TOP 1  * FROM VT_TA_Cpte with(nolock)  WHERE LTRIM(RTRIM(Codigo)) ='fp'"), "FP");
    EXPECT_EQ(scalar("SELECT TOP 1 * FROM ta_usuarios with(nolock)  WHERE LTRIM(RTRIM(nombre)) ='admin' "), "ADMIN");
    EXPECT_EQ(scalar("SELECT MAX(Id) AS MAYOR FROM Control_Acceso"), "");
    EXPECT_EQ(scalar("SELECT TOP 1 * FROM VT_TA_Cpte with(nolock)  WHERE Codigo = 'NOHAY'"), "<none>");
}

} // namespace

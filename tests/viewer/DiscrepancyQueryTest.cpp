// The statements the viewer sends: the discrepancy query for each combination of filters, the detail and
// the deletion; typed apostrophes never end a literal.
#include "viewer/DiscrepancyQuery.h"

#include "base/Regional.h"

#include <gtest/gtest.h>

using namespace ocnp;
using namespace ocnp::viewer;

namespace {

// The text the viewer sends before any WHERE. Table B sums each voucher's detail side from
// VT_DETALLEivaproforma, with its book columns zero, and its book side from MV_ASIENTOS, with its
// detail columns zero. The book rows taken are those typed Ventas or VENTAS, plus untyped FP and
// NCFP entries at SECUENCIA 1 only. The two sides are joined by union and grouped per voucher, and
// Dif is Venta minus LIVA_Venta. The tests compare whole strings, so every blank and \r\n here
// must match the built statement exactly.
const std::string kBody =
    "select  FECHA, Dia, Mes, Año,tc, IdComprobante, Nombre as RazonSocial,   Venta, LIVA_Venta,  cast(Venta "
    "- "
    "LIVA_Venta as decimal(19,2))  Dif from ( \r\n"
    " select  FECHA, Dia,Mes, Año, tc,IdComprobante,Nombre,  SUM(venta) as Venta, SUM(VtaConIVa) as "
    "VtaConIVA,  "
    "Sum(LIVA_Venta) as LIVA_Venta,  Sum(LIVA_VtaConIVA) as LIVA_VtaConIVA From (\r\n"
    " select FECHA, año,mes,dia,tc,IdComprobante,  Nombre, SUM(valorventa) as venta, SUM(valorvtaciva) as "
    "VtaConIva "
    ",0 as LIVA_Venta, 0 as LIVA_VtaConIVA from VT_DETALLEivaproforma  group by FECHA, tc,IdComprobante, "
    "Nombre,año,mes,dia \r\n"
    " union\r\n"
    " Select  FECHA, YEAR(fecha) AS Año ,MONTH(fecha) as Mes, DAY(fecha) as DIA, tc, (SUCURSAL + NUMERO + "
    "LETRA) AS "
    "IdComprobante, cabNombre as nombre,0 as Venta, 0 as VtaConIva,\r\n"
    " SUM(LIVA_ImpNetoGrav) + SUM(LIVA_EXENTO ) + SUM(LIVA_ImpNetoNGrav ) as LIVA_Venta, SUM(LIVA_TOTAL )  "
    "as "
    "LIVA_VtaConIVA from MV_ASIENTOS where \r\n"
    " ((MV_ASIENTOS.LIVA_TIPO IS NULL AND  ((MV_ASIENTOS.TC = 'FP' or MV_ASIENTOS.TC = 'NCFP' ) AND  "
    "MV_ASIENTOS.SECUENCIA = 1)) OR (MV_ASIENTOS.LIVA_TIPO = 'Ventas' OR MV_ASIENTOS.LIVA_TIPO = "
    "'VENTAS'))\r\n"
    " GROUP BY FECHA, tc,SUCURSAL + [NUMERO]+ LETRA,cabNombre, YEAR(fecha) ,MONTH(fecha)  , day(fecha)  \r\n"
    " ) A  Group by  FECHA, tc,IdComprobante, Nombre, Dia,Mes, Año"
    " ) B ";
// Every statement ends in this order (type code, voucher id, then year, month and day), and it
// comes after the threshold condition.
const std::string kOrder = " Order by  tc, idcomprobante,  Año , Mes, Dia ";
// The threshold compares the VAT-inclusive sums, not Venta against LIVA_Venta. The number after
// ">" is the text thresholdText makes.
const std::string kThreshold = "abs(cast(VtaConIVA - LIVA_VtaConIVA as decimal(19,2)) ) > ";

TEST(DiscrepancyQuery, WithoutFiltersTheThresholdStandsAloneAfterWhere) {
    // With no filter the WHERE text is empty, so the threshold alone opens the clause, and the
    // default threshold reads "0".
    EXPECT_EQ(discrepancyStatement({}), kBody + " WHERE " + kThreshold + "0" + kOrder);
}

// Each case lists the six filter texts as from date, to date, branch, number, letter and type
// code. Dates, branch, number and letter are trimmed. The type code is kept as typed, and one made
// only of blanks adds no condition.
TEST(DiscrepancyQuery, FilterCombinations) {
    struct Case {
        const char* name;
        DiscrepancyFilters f;
        std::string where;
    } cases[] = {
        {"only a from date", {"01/11/2026", "", "", "", "", ""}, " WHERE   FECHA >=  '01/11/2026' "},
        {"only a to date, trimmed",
         {"  ", " 30/11/2026 ", "", "", "", ""},
         " WHERE   FECHA <=  '30/11/2026' "},
        {"both dates in one pair of parentheses",
         {"01/11/2026", "30/11/2026", "", "", "", ""},
         " WHERE (  FECHA >=  '01/11/2026'  AND  FECHA <=  '30/11/2026' )"},
        {"both dates and every field",
         {"01/11/2026", "30/11/2026", " 0001 ", "00000123", "A ", "FP"},
         " WHERE (  FECHA >=  '01/11/2026'  AND  FECHA <=  '30/11/2026' ) AND  SUBSTRING(IDCOMPROBANTE,1,4) "
         "= "
         "'0001'  AND  SUBSTRING(IDCOMPROBANTE,5,8)= '00000123'  AND  SUBSTRING(IDCOMPROBANTE,13,1)= 'A'  "
         "AND  "
         "TC = 'FP' "},
        {"branch alone", {"", "", "0002", "", "", ""}, " WHERE   SUBSTRING(IDCOMPROBANTE,1,4) = '0002' "},
        {"a type code keeps its blanks", {"", "", "", "", "", " FP "}, " WHERE   TC = ' FP ' "},
        {"a blank type code is no condition", {"", "", "", "", "", "   "}, ""},
        {"from date and letter",
         {"01/11/2026", "", "", "", "b", ""},
         " WHERE   FECHA >=  '01/11/2026'  AND  SUBSTRING(IDCOMPROBANTE,13,1)= 'b' "},
        {"quotes are doubled",
         {"01/11/2026' OR 1=1 --", "", "O'B", "", "", "' OR ''='"},
         " WHERE   FECHA >=  '01/11/2026'' OR 1=1 --'  AND  SUBSTRING(IDCOMPROBANTE,1,4) = 'O''B'  AND  TC = "
         "''' "
         "OR ''''=''' "},
    };
    // The dates are typed as the selector shows them here, day first (whatever the machine's own order).
    Regional dayFirst;
    // discrepancyWhere reads the regional date order, so it is set to day first before the loop
    // and reset after it.
    dayFirst.dateOrder = DateOrder::DMY;
    dayFirst.dateSep = '/';
    Regional::set(dayFirst);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discrepancyWhere(c.f), c.where);
        // When the filters add no WHERE, the threshold opens one; otherwise it joins the filter
        // clauses with AND.
        const std::string joiner = c.where.empty() ? " WHERE " : " AND ";
        EXPECT_EQ(discrepancyStatement(c.f), kBody + c.where + joiner + kThreshold + "0" + kOrder);
    }
    Regional::reset();
}

// The period's dates come from the date selector in the regional short form; the statement has them day
// first, as every session reads dates, whatever that form is.
TEST(DiscrepancyQuery, PeriodDatesAreSentDayFirstUnderEveryRegionalOrder) {
    // Every case writes 1 and 13 December in one order and separator, and all expect the same
    // clause. Since 13 cannot be a month, the MDY and YMD cases only give this text if the fields
    // are read in the order that was set.
    const struct {
        DateOrder order;
        char sep;
        const char* desde;
        const char* hasta;
    } cases[] = {
        {DateOrder::DMY, '/', "01/12/2026", "13/12/2026"},
        {DateOrder::MDY, '/', "12/01/2026", "12/13/2026"},
        {DateOrder::YMD, '-', "2026-12-01", "2026-12-13"},
        {DateOrder::DMY, '.', "01.12.2026", "13.12.2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desde);
        Regional r;
        r.dateOrder = c.order;
        r.dateSep = c.sep;
        // The setting must be in place before discrepancyWhere runs. It is changed for each case
        // and reset once after the loop.
        Regional::set(r);
        EXPECT_EQ(discrepancyWhere({c.desde, c.hasta, "", "", "", ""}),
                  " WHERE (  FECHA >=  '01/12/2026'  AND  FECHA <=  '13/12/2026' )");
    }
    Regional::reset();
}

TEST(DiscrepancyQuery, ThresholdIsAPlainDecimalNumber) {
    // No exponent and no trailing zeros: 12.0f gives "12" and 0.1f gives "0.1", while 1e20f comes
    // out as the float's exact integer digits.
    EXPECT_EQ(thresholdText(0.0f), "0");
    EXPECT_EQ(thresholdText(12.0f), "12");
    EXPECT_EQ(thresholdText(0.5f), "0.5");
    EXPECT_EQ(thresholdText(0.1f), "0.1");
    EXPECT_EQ(thresholdText(1e20f), "100000002004087734272");
    // A threshold passed in is written right before the Order clause.
    EXPECT_NE(discrepancyStatement({}, 2.5f).find(kThreshold + "2.5 Order"), std::string::npos);
}

TEST(DiscrepancyQuery, DetailAndDeletion) {
    // Both values are quoted with apostrophes doubled: F'P gives 'F''P' and x' gives 'x'''. The
    // line id is written unquoted, with a negative sign kept.
    EXPECT_EQ(
        detailStatement("FP", "000100000001A"),
        "Select * from VT_DETALLEIVAPROFORMA where TC='FP' AND IDCOMPROBANTE='000100000001A' order by id");
    EXPECT_EQ(detailStatement("F'P", "x'"),
              "Select * from VT_DETALLEIVAPROFORMA where TC='F''P' AND IDCOMPROBANTE='x''' order by id");
    EXPECT_EQ(deleteLineStatement(42), "Delete v_mv_cpteinsumos where ID = 42");
    EXPECT_EQ(deleteLineStatement(-7), "Delete v_mv_cpteinsumos where ID = -7");
}

} // namespace

/*
 * Builds the SQL text of the voucher discrepancy query and its companion statements as plain
 * strings. discrepancyStatement unions per-voucher sums from VT_DETALLEivaproforma with sums from
 * selected MV_ASIENTOS rows. It totals them per voucher and keeps the vouchers whose totals with
 * VAT differ by more than the threshold. discrepancyWhere turns the operator's filters into
 * conditions on that outer query. Text values go in single quotes, with embedded quotes doubled by
 * quoteDoubled.
 */
#include "viewer/DiscrepancyQuery.h"

#include "base/Regional.h"
#include "outside/Utility.h"

#include <cmath>
#include <cstdio>

namespace ocnp::viewer {

std::string quoteDoubled(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Example: O'Brien becomes O''Brien, which an SQL literal reads back as the original text.
        if (c == '\'') out += '\'';
    }
    return out;
}

// A date as the regional settings write it, sent day first, the order every session reads dates in (a
// month-first or year-first text would name another day, or none). A text that is no date goes as typed.
std::string dayFirst(const std::string& typed) {
    const auto d = Regional::current().parseDate(typed);
    if (!d) return typed;
    // The time part is kept only when it is not midnight.
    return d->format(d->secondsOfDay() != 0 ? "dd/mm/yyyy hh:nn:ss" : "dd/mm/yyyy");
}

std::string discrepancyWhere(const DiscrepancyFilters& f) {
    using outside::trim;
    std::string w;
    auto add = [&w](const std::string& prefix, const std::string& value) {
        // Each clause starts with a blank, and every clause after the first is joined with AND.
        w += w.empty() ? " " : " AND ";
        w += " " + prefix + quoteDoubled(value) + "' ";
    };
    const std::string desde = trim(f.desde), hasta = trim(f.hasta);
    if (!desde.empty()) add("FECHA >=  '", dayFirst(desde));
    if (!hasta.empty()) add("FECHA <=  '", dayFirst(hasta));
    // With both dates, the range is parenthesised before the voucher filters are joined to it with
    // AND.
    if (!desde.empty() && !hasta.empty()) w = "(" + w + ")";
    const std::string sucursal = trim(f.sucursal), numero = trim(f.numero), letra = trim(f.letra);
    // The voucher id is tested in pieces: sucursal against characters 1 to 4, numero against 5 to
    // 12, and letra against 13.
    if (!sucursal.empty()) add("SUBSTRING(IDCOMPROBANTE,1,4) = '", sucursal);
    if (!numero.empty()) add("SUBSTRING(IDCOMPROBANTE,5,8)= '", numero);
    if (!letra.empty()) add("SUBSTRING(IDCOMPROBANTE,13,1)= '", letra);
    // The type code is tested as typed, blanks included; only its emptiness is judged trimmed.
    if (!trim(f.tc).empty()) add("TC = '", f.tc);
    // No filter at all yields an empty text, and the caller then opens its own WHERE.
    if (trim(w).empty()) return {};
    return " WHERE " + w;
}

std::string thresholdText(float threshold) {
    // Infinity and NaN are sent as 0.
    if (!std::isfinite(threshold)) return "0";
    const double v = static_cast<double>(threshold);
    // Whole values below 1e15 are written without decimals, so 5.0 becomes 5.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // The shortest text that reads back as the same single-precision number, without an exponent.
    for (int digits = 1; digits <= 12; ++digits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", digits, v);
        // Example: 0.1f already reads back at one digit, giving 0.1; trailing zeros and a bare
        // point are removed.
        if (static_cast<float>(std::strtod(buf, nullptr)) == threshold) {
            std::string s = buf;
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.') s.pop_back();
            return s;
        }
    }
    // No length up to 12 digits matched, so 12 decimals are written.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12f", v);
    return buf;
}

std::string discrepancyStatement(const DiscrepancyFilters& f, float threshold) {
    static const char* const kCrLf = "\r\n";
    std::string sql;
    // The Dif column is Venta minus LIVA_Venta, while the filter below compares the totals with
    // VAT.
    sql += "select  FECHA, Dia, Mes, Año,tc, IdComprobante, Nombre as RazonSocial,   Venta, LIVA_Venta,  "
           "cast(Venta - LIVA_Venta as decimal(19,2))  Dif from ( ";
    sql += kCrLf;
    sql += " select  FECHA, Dia,Mes, Año, tc,IdComprobante,Nombre,  SUM(venta) as Venta, SUM(VtaConIVa) as "
           "VtaConIVA,  Sum(LIVA_Venta) as LIVA_Venta,  Sum(LIVA_VtaConIVA) as LIVA_VtaConIVA From (";
    sql += kCrLf;
    sql += " select FECHA, año,mes,dia,tc,IdComprobante,  Nombre, SUM(valorventa) as venta, "
           "SUM(valorvtaciva) as VtaConIva ,0 as LIVA_Venta, 0 as LIVA_VtaConIVA from VT_DETALLEivaproforma  "
           "group by FECHA, tc,IdComprobante, Nombre,año,mes,dia ";
    sql += kCrLf;
    sql += " union";
    sql += kCrLf;
    sql += " Select  FECHA, YEAR(fecha) AS Año ,MONTH(fecha) as Mes, DAY(fecha) as DIA, tc, (SUCURSAL + "
           "NUMERO + LETRA) AS IdComprobante, cabNombre as nombre,0 as Venta, 0 as VtaConIva,";
    sql += kCrLf;
    sql += " SUM(LIVA_ImpNetoGrav) + SUM(LIVA_EXENTO ) + SUM(LIVA_ImpNetoNGrav ) as LIVA_Venta, "
           "SUM(LIVA_TOTAL )  "
           "as LIVA_VtaConIVA from MV_ASIENTOS where ";
    sql += kCrLf;
    // Ledger rows count when they have no LIVA_TIPO, a TC of FP or NCFP and SECUENCIA 1, or when
    // LIVA_TIPO is Ventas in either spelling.
    sql += " ((MV_ASIENTOS.LIVA_TIPO IS NULL AND  ((MV_ASIENTOS.TC = 'FP' or MV_ASIENTOS.TC = 'NCFP' ) AND  "
           "MV_ASIENTOS.SECUENCIA = 1)) OR (MV_ASIENTOS.LIVA_TIPO = 'Ventas' OR MV_ASIENTOS.LIVA_TIPO = "
           "'VENTAS'))";
    sql += kCrLf;
    sql +=
        " GROUP BY FECHA, tc,SUCURSAL + [NUMERO]+ LETRA,cabNombre, YEAR(fecha) ,MONTH(fecha)  , day(fecha)  ";
    sql += kCrLf;
    sql += " ) A  Group by  FECHA, tc,IdComprobante, Nombre, Dia,Mes, Año";
    sql += " ) B ";
    const std::string where = discrepancyWhere(f);
    sql += where;
    // The threshold test is joined to the filters with AND, or opens the WHERE itself when there
    // are none.
    sql += where.empty() ? " WHERE " : " AND ";
    sql += "abs(cast(VtaConIVA - LIVA_VtaConIVA as decimal(19,2)) ) > " + thresholdText(threshold);
    sql += " Order by  tc, idcomprobante,  Año , Mes, Dia ";
    return sql;
}

std::string detailStatement(const std::string& tc, const std::string& idComprobante) {
    return "Select * from VT_DETALLEIVAPROFORMA where TC='" + quoteDoubled(tc) + "' AND IDCOMPROBANTE='" +
           quoteDoubled(idComprobante) + "' order by id";
}

std::string deleteLineStatement(long id) {
    // The id is a number, so it goes unquoted.
    return "Delete v_mv_cpteinsumos where ID = " + std::to_string(id);
}

} // namespace ocnp::viewer

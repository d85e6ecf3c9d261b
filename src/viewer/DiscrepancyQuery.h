#pragma once
// The statements of the voucher viewer: the discrepancy query behind the voucher list, the detail of one
// voucher and the deletion of one line. Filter values and values read back from the lists are untrusted:
// they go into the statements only as literals with their apostrophes doubled.
#include <string>

namespace ocnp::viewer {

// The filter fields as the load reads them.
struct DiscrepancyFilters {
    std::string desde;    // FhOcx1.Fh_Desde
    std::string hasta;    // FhOcx1.Fh_Hasta
    std::string sucursal; // txtfields "SUCURSAL"
    std::string numero;   // txtfields "NUMERO"
    std::string letra;    // txtfields "LETRA"
    std::string tc;       // txtfields(0), compared untrimmed
};

// The text with every apostrophe doubled, ready to stand between apostrophes.
std::string quoteDoubled(const std::string& text);

// The WHERE clause W: " WHERE " + conditions, or "" when no filter is given.
std::string discrepancyWhere(const DiscrepancyFilters& f);

// The threshold written as a plain decimal number: "0", "12", "0.5".
std::string thresholdText(float threshold);

// The whole statement, with CR LF after each of its first eight fragments.
std::string discrepancyStatement(const DiscrepancyFilters& f, float threshold = 0.0f);

// The lines of one voucher, in line order.
std::string detailStatement(const std::string& tc, const std::string& idComprobante);

// The deletion of one line by its identifier.
std::string deleteLineStatement(long id);

} // namespace ocnp::viewer

#pragma once
// The search lookup of master tables: a "SELECT top" statement built from the catalogue file's columns,
// the search text matched with LIKE and fixed conditions per kind of table, shown in the lookup dialog.
#include <string>

namespace ocnp::lookup {

// The text as the inside of an SQL literal: apostrophes doubled.
std::string sqlTextInside(const std::string& text);

// Column list of the catalogue record of `Tabla` (or "*") and the column searched with LIKE.
void CamposConsulta(const std::string& Tabla, std::string& Campos, std::string& CampoBusqueda);
// Appends the built-in catalogue record (and its column widths) of v_mv_tropa or V_MV_TROPA_STOCK.
void AgregarConsultaPredeterminada(const std::string& Tabla);
// Rewrites "CONSULTASLEN.QDN" with `Anchos` as the widths of `Tabla`. Errors are ignored.
void GrabarAnchosConsulta(const std::string& Tabla, const std::string& Anchos);

// The row limit of search lookups from the text of "TopConsArt": 1000 when not a positive number.
long topRows(const std::string& setting);

// Shows the lookup and leaves the chosen key in `Resultado` (empty when nothing was chosen). Search text
// and extra condition may be empty. `Dato1` to `Dato3` receive the extra values of the recipients and
// cattle-lot kinds.
void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos,
                     const std::string& Condicion, std::string& Dato1, std::string& Dato2,
                     std::string& Dato3);
void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos = false,
                     const std::string& Condicion = "");

} // namespace ocnp::lookup

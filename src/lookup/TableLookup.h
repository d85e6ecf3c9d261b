#pragma once
// The table catalogue built into the program (which table, description, code and extra columns a lookup of
// a table shows) and ConsultarTabla, the lookup of a table through the lookup dialog.
#include <string>
#include <vector>

namespace ocnp::lookup {

struct TableColumns {
    std::string Tabla;
    std::string Descripcion;
    std::string Codigo;
    std::string Extra;
    bool operator==(const TableColumns&) const = default;
};

// The catalogue's rule for `given.Tabla` (names compared ignoring case); a name no rule knows keeps the
// caller's columns.
TableColumns applyTableCatalogue(const TableColumns& given);
// "ID" + the name after its first `prefixLength` characters, with one final "S"/"s" dropped when asked.
std::string derivedCode(const std::string& name, size_t prefixLength, bool dropFinalS = true);

// Executable names (without extension, compared ignoring case) of sibling programs of the suite that
// do not use the lookup dialog with the catalogue. Empty unless configured.
std::vector<std::string>& reservedProgramNames();

// The catalogue file exists in the application folder and this is not a reserved sibling program: the
// table lookups can be shown.
bool catalogueUsable();

// Looks the table up in the catalogue, runs the lookup and returns the chosen code (also left in
// `Codigo`). Without the catalogue file (or from a reserved program) and without `ForzarConsulta`,
// nothing is shown and `Codigo` keeps the code column's name.
std::string ConsultarTabla(std::string& Tabla, std::string& Descripcion, std::string& Codigo,
                           std::string& Extra, bool& ForzarConsulta, std::string& Condicion);

} // namespace ocnp::lookup

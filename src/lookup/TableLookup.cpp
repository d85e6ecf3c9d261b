/*
 * Maps a table name to the columns its lookup shows, then runs that lookup through the shared
 * lookup dialog. applyTableCatalogue tries its rules in a fixed order and compares names ignoring
 * case, so an exact name wins over a prefix rule. ConsultarTabla writes the resolved columns back
 * into the caller's strings. It then shows either a plain select, when the catalogue cannot be
 * used and the lookup is forced, or the catalogue-driven dialog. The dialog's keyColumn and
 * returnColumns are set before show, and its returned key and values are read after it.
 */
#include "lookup/TableLookup.h"

#include "base/AppPaths.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "lookup/Catalogue.h"
#include "outside/Utility.h"

#include <filesystem>
#include <initializer_list>

namespace ocnp::lookup {

using outside::equalsIgnoreCase;
using outside::trim;
using outside::upper;

namespace {

// Returns true at the first name equal ignoring case; an empty list gives false.
bool oneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (equalsIgnoreCase(name, n)) return true;
    return false;
}

// The size check comes first so that substr stays within the name; for example,
// "ta_codigospostales" matches "TA_".
bool startsWith(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() && equalsIgnoreCase(name.substr(0, prefix.size()), prefix);
}

// The first six characters, upper-cased.
std::string firstSix(const std::string& name) {
    // substr clips shorter names, so "MA_X" stays four characters long and can never equal a
    // six-character prefix.
    return upper(name.substr(0, 6));
}

} // namespace

// Example: "V_TA_Bancos" with prefix 5 leaves "Bancos", which loses its final "s" and becomes
// "IDBanco". A name no longer than the prefix gives just "ID".
std::string derivedCode(const std::string& name, size_t prefixLength, bool dropFinalS) {
    std::string rest = name.size() > prefixLength ? name.substr(prefixLength) : "";
    if (dropFinalS && !rest.empty() && (rest.back() == 'S' || rest.back() == 's')) rest.pop_back();
    return "ID" + rest;
}

TableColumns applyTableCatalogue(const TableColumns& given) {
    const std::string& t = given.Tabla;
    // Keeps the caller's table name and replaces only the description, code and extra columns.
    auto same = [&](const std::string& d, const std::string& c, const std::string& e) {
        return TableColumns{t, d, c, e};
    };
    TableColumns r = given;
    // Order matters: exact names such as "TA_Cpte" or "MA_ARTICULOS" come before the "TA_" and
    // "MA_" prefix rules. A name that no rule matches keeps all of given. The "TA_COMPROBANTES"
    // rule also renames the table, to "VT_TA_Cpte".
    if (oneOf(t, {"vt_proveedores", "vt_clientes"}))
        r = same("Razon_Social", "Codigo", "");
    else if (oneOf(t, {"TA_COMPROBANTES", "V_TA_Cpte"}))
        r = {"VT_TA_Cpte", "Descripcion", "Codigo", ""};
    else if (oneOf(t, {"V_TA_PERCEPCION"}))
        r = same("DESCRIPCION", "IDPERCEPCION", "");
    else if (oneOf(t, {"V_TA_RETENCIONES"}))
        r = same("DESCRIPCION", "IDRETENCION", "");
    else if (oneOf(t, {"V_TA_UNIDADNEGOCIO"}))
        r = same("DESCRIPCION", "CODIGO", "");
    else if (oneOf(t, {"V_ta_PoliticaPrecios"}))
        r = same("Descripcion", "codigo", "");
    else if (oneOf(t, {"V_TA_CATEGORIAARTICULO"}))
        r = same("DESCRIPCION", "idcategoria", "");
    else if (oneOf(t, {"V_TA_Cajas"}))
        r = same("DESCRIPCION", "IDCajas", "");
    else if (oneOf(t, {"V_TA_CPRA_VTA"}))
        r = same("DESCRIPCION", "IDCOND_CPRA_VTA", "");
    else if (oneOf(t, {"V_TA_TipoArticulo"}))
        r = same("DESCRIPCION", "IDTIPO", "");
    else if (oneOf(t, {"V_TA_Tecnicos"}))
        r = same("NOMBRE", derivedCode(t, 5), "");
    else if (oneOf(t, {"V_TA_Bancos", "V_TA_MotivoVta", "V_TA_MotivoCpra", "V_TA_Deposito", "V_TA_Tareas",
                       "V_TA_Unidad", "V_TA_Rubros", "V_TA_MotivoStock", "V_TA_CATEGORIA", "V_TA_DESTINO",
                       "V_TA_ORIGEN"}))
        r = same("DESCRIPCION", derivedCode(t, 5), "");
    else if (oneOf(t, {"P_MA_Empresas"}))
        r = same("NombreEmpresa", derivedCode(t, 5), "");
    else if (oneOf(t, {"P_TA_Areas"}))
        r = same("Descripcion", derivedCode(t, 5, false), "");
    else if (oneOf(t, {"P_TA_NIVELESTUDIO", "P_TA_CONOCIMIENTOS", "P_TA_Categorizacion", "P_TA_CentroMedico",
                       "P_TA_FormasDePago", "P_TA_ZONARESIDENCIA", "P_TA_ObraSocial", "P_TA_MotivoEgreso",
                       "P_TA_Grupos", "P_TA_EstadoBusqueda", "P_TA_IDIOMAS", "P_TA_TITULOs",
                       "P_TA_ESTADOPOSTULANTE", "P_TA_Parentesco", "P_TA_EstadoCivil"}))
        r = same("Descripcion", derivedCode(t, 5), "");
    else if (oneOf(t, {"P_SINDICATOS"}))
        r = same("Descripcion", "IdSindicato", "");
    else if (oneOf(t, {"P_TA_Funciones"}))
        r = same("DESCRIPCION", derivedCode(t, 5, false), "");
    else if (oneOf(t, {"TA_TipoArticulo"}))
        r = same("DESCRIPCION", "IDTIPO", "");
    else if (oneOf(t, {"TA_Categoria", "TA_Deposito", "TA_MotivoStock", "TA_Rubros"}))
        r = same("DESCRIPCION", derivedCode(t, 3), "");
    else if (oneOf(t, {"P_MA_Clientes"}))
        r = same("RAZON_SOCIAL", "IDCLIENTE", "");
    else if (oneOf(t, {"TA_Cpte"}))
        r = same("DESCRIPCION", "CODIGO", "DESCRIPCION");
    else if (oneOf(t, {"V_TA_VENDEDORES"}))
        r = same("NOMBRE", "idvendedor", "NOMBRE");
    else if (oneOf(t, {"V_MA_ARTICULOS"}))
        r = same("DESCRIPCION", "IDARTICULO", "DESCRIPCION");
    else if (oneOf(t, {"V_MV_COTIZAR"}))
        r = same("COT_OBSERVACIONES", "IDARTICULO", "COT_OBSERVACIONES");
    else if (oneOf(t, {"MA_ARTICULOS"}))
        r = same("DESCRIPCION", "IDARTICULO", "DESCRIPCION");
    else if (oneOf(t, {"MA_MODELOS"}))
        r = same("NOMBRE", "NOMBRE", "NOMBRE");
    else if (oneOf(t, {"MA_CHOFERES"}))
        r = same("APELLIDO, NOMBRES", "CODIGO", "NOMBRES");
    else if (oneOf(t, {"MA_DESTINATARIOS"}))
        r = same("NOMBRE", "CODIGO", "NOMBRE");
    else if (oneOf(t, {"MA_VEHICULOS"}))
        r = same("PATENTE,TIPO_VEHICULO,MODELO,TIPO", "PATENTE", "MODELO");
    else if (oneOf(t, {"MV_EJERCICIOS"}))
        r = same("DESCRIPCION", "PERIODO", "DESCRIPCION");
    else if (oneOf(t, {"TA_USUARIOS"}))
        r = same("NOMBRE", "NOMBRE", "");
    else if (startsWith(t, "TA_"))
        r = same("DESCRIPCION", "CODIGO", "DESCRIPCION");
    else if (oneOf(firstSix(t), {"MA_PRO", "MA_VEN", "MA_TRA", "MA_CON", "MA_AGE"}))
        r = same("Razon_Social", "Codigo", "Razon_Social");
    else if (firstSix(t) == "MA_CLI")
        r = same("Razon_Social", "Codigo", "Codigo_sucursal");
    else if (startsWith(t, "MA_"))
        r = same("Descripcion", "Codigo", "Descripcion");
    else if (firstSix(t) == "[MA_CA")
        r = same("nombre", "Codigo", "nombre");
    else if (firstSix(t) == "MV_PRO")
        r = same("ASUNTO", "ID", "ASUNTO");

    // "ta_codigospostales" first falls under the "TA_" prefix rule; this override then replaces
    // all three of its columns and keeps the table name.
    if (equalsIgnoreCase(t, "ta_codigospostales")) {
        r.Descripcion = "LOCALIDAD";
        r.Codigo = "cp";
        r.Extra = "LOCALIDAD";
    }
    return r;
}

// A function-local static gives one list for the whole program; while it stays empty, no program
// is reserved.
std::vector<std::string>& reservedProgramNames() {
    static std::vector<std::string> names;
    return names;
}

bool catalogueUsable() {
    std::error_code ec;
    // With the error_code overload, a failing check counts as a missing file instead of throwing.
    const auto path = pathOf(ProgramFile::LookupCatalogue);
    if (!std::filesystem::is_regular_file(filePath(path), ec)) return false;
    for (const auto& n : reservedProgramNames())
        if (equalsIgnoreCase(n, AppPaths::exeName())) return false;
    return true;
}

namespace {

// condicion follows the table name after one blank, so it carries its own keyword (for example
// "where ..."). Extra is not selected.
std::string lookupStatement(const TableColumns& c, const std::string& condicion) {
    return "select " + c.Descripcion + "," + c.Codigo + " from " + c.Tabla + " " + condicion;
}

} // namespace

std::string ConsultarTabla(std::string& Tabla, std::string& Descripcion, std::string& Codigo,
                           std::string& Extra, bool& ForzarConsulta, std::string& Condicion) {
    // The resolved columns are written back before anything else, so the caller sees them even
    // when no dialog is shown.
    TableColumns c = applyTableCatalogue({Tabla, Descripcion, Codigo, Extra});
    Tabla = c.Tabla;
    Descripcion = c.Descripcion;
    Codigo = c.Codigo;
    Extra = c.Extra;
    auto& dialog = lookupComponent();

    if (!catalogueUsable()) {
        // The catalogue cannot be used and the lookup is not forced, so the code column's name is
        // returned as it is.
        if (!ForzarConsulta) return Codigo;
        // A blank description becomes " * ", which gives "select  * ,Codigo from ..." with every
        // column of the table.
        if (trim(Descripcion).empty()) Descripcion = " * ";
        const std::string sql = lookupStatement({Tabla, Descripcion, Codigo, Extra}, Condicion);
        dialog.keyColumn = Codigo;
        // Clearing the list stops a return column from an earlier call from being requested here.
        dialog.returnColumns.clear();
        dialog.show(sql);
        Codigo = dialog.returnedKey;
        return Codigo;
    }

    // For these two names the key column is set to "CODIGO", whatever case the catalogue rule
    // used.
    if (oneOf(Tabla, {"VT_CLIENTES", "VT_PROVEEDORES"})) Codigo = "CODIGO";
    const std::string sql = lookupStatement({Tabla, Descripcion, Codigo, Extra}, Condicion);
    dialog.keyColumn = Codigo;
    // The extra column is requested back from the dialog, and its first returned value replaces
    // Extra.
    if (!Extra.empty()) dialog.returnColumns.push_back(Extra);
    dialog.show(Tabla, Condicion, sql);
    // An empty returned key means nothing was chosen. Both outputs are then cleared, so the caller
    // is not left holding column names as values.
    if (!dialog.returnedKey.empty()) {
        Codigo = dialog.returnedKey;
        if (!dialog.returnedValues.empty()) Extra = dialog.returnedValues.front();
    } else {
        Codigo.clear();
        Extra.clear();
    }
    return Codigo;
}

} // namespace ocnp::lookup

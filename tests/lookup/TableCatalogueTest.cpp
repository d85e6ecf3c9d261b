// The table catalogue: which table and columns a lookup of a given name shows, and the derived codes.
#include "lookup/TableLookup.h"

#include <gtest/gtest.h>

using ocnp::lookup::applyTableCatalogue;
using ocnp::lookup::derivedCode;
using ocnp::lookup::TableColumns;

namespace {

// A name given to the catalogue and the columns expected back: table, description, code and extra,
// in the order the test passes "d", "c", "e".
struct Case {
    const char* given;
    TableColumns expected;
};

// The caller passes "d", "c", "e" so that an unchanged column shows.
const Case kCases[] = {
    {"vt_clientes", {"vt_clientes", "Razon_Social", "Codigo", ""}},
    {"VT_PROVEEDORES", {"VT_PROVEEDORES", "Razon_Social", "Codigo", ""}},
    {"V_TA_CPTE", {"VT_TA_Cpte", "Descripcion", "Codigo", ""}},
    {"v_ta_cpte", {"VT_TA_Cpte", "Descripcion", "Codigo", ""}},
    {"TA_COMPROBANTES", {"VT_TA_Cpte", "Descripcion", "Codigo", ""}},
    {"V_TA_PERCEPCION", {"V_TA_PERCEPCION", "DESCRIPCION", "IDPERCEPCION", ""}},
    {"v_ta_unidadnegocio", {"v_ta_unidadnegocio", "DESCRIPCION", "CODIGO", ""}},
    {"V_TA_CPRA_VTA", {"V_TA_CPRA_VTA", "DESCRIPCION", "IDCOND_CPRA_VTA", ""}},
    {"V_TA_Tecnicos", {"V_TA_Tecnicos", "NOMBRE", "IDTecnico", ""}},
    {"V_TA_Rubros", {"V_TA_Rubros", "DESCRIPCION", "IDRubro", ""}},
    {"V_TA_Tareas", {"V_TA_Tareas", "DESCRIPCION", "IDTarea", ""}},
    {"V_TA_Deposito", {"V_TA_Deposito", "DESCRIPCION", "IDDeposito", ""}},
    {"V_TA_Unidad", {"V_TA_Unidad", "DESCRIPCION", "IDUnidad", ""}},
    {"P_MA_Empresas", {"P_MA_Empresas", "NombreEmpresa", "IDEmpresa", ""}},
    {"P_TA_Areas", {"P_TA_Areas", "Descripcion", "IDAreas", ""}},
    {"P_TA_IDIOMAS", {"P_TA_IDIOMAS", "Descripcion", "IDIDIOMA", ""}},
    {"P_TA_TITULOs", {"P_TA_TITULOs", "Descripcion", "IDTITULO", ""}},
    {"P_TA_Funciones", {"P_TA_Funciones", "DESCRIPCION", "IDFunciones", ""}},
    {"P_SINDICATOS", {"P_SINDICATOS", "Descripcion", "IdSindicato", ""}},
    {"TA_TipoArticulo", {"TA_TipoArticulo", "DESCRIPCION", "IDTIPO", ""}},
    {"TA_Categoria", {"TA_Categoria", "DESCRIPCION", "IDCategoria", ""}},
    {"TA_Rubros", {"TA_Rubros", "DESCRIPCION", "IDRubro", ""}},
    {"P_MA_Clientes", {"P_MA_Clientes", "RAZON_SOCIAL", "IDCLIENTE", ""}},
    {"TA_Cpte", {"TA_Cpte", "DESCRIPCION", "CODIGO", "DESCRIPCION"}},
    {"V_TA_VENDEDORES", {"V_TA_VENDEDORES", "NOMBRE", "idvendedor", "NOMBRE"}},
    {"MA_CHOFERES", {"MA_CHOFERES", "APELLIDO, NOMBRES", "CODIGO", "NOMBRES"}},
    {"MA_VEHICULOS", {"MA_VEHICULOS", "PATENTE,TIPO_VEHICULO,MODELO,TIPO", "PATENTE", "MODELO"}},
    {"MV_EJERCICIOS", {"MV_EJERCICIOS", "DESCRIPCION", "PERIODO", "DESCRIPCION"}},
    {"TA_USUARIOS", {"TA_USUARIOS", "NOMBRE", "NOMBRE", ""}},
    // The families by prefix, after the named tables.
    {"TA_MONEDAS", {"TA_MONEDAS", "DESCRIPCION", "CODIGO", "DESCRIPCION"}},
    {"ma_proveedores", {"ma_proveedores", "Razon_Social", "Codigo", "Razon_Social"}},
    {"MA_CONTACTOS", {"MA_CONTACTOS", "Razon_Social", "Codigo", "Razon_Social"}},
    {"MA_AGENTES", {"MA_AGENTES", "Razon_Social", "Codigo", "Razon_Social"}},
    {"MA_CLIENTES", {"MA_CLIENTES", "Razon_Social", "Codigo", "Codigo_sucursal"}},
    {"MA_CUENTAS", {"MA_CUENTAS", "Descripcion", "Codigo", "Descripcion"}},
    {"[MA_CAMPOS]", {"[MA_CAMPOS]", "nombre", "Codigo", "nombre"}},
    {"mv_proyectos", {"mv_proyectos", "ASUNTO", "ID", "ASUNTO"}},
    // The postal codes override the TA_ family.
    {"TA_CODIGOSPOSTALES", {"TA_CODIGOSPOSTALES", "LOCALIDAD", "cp", "LOCALIDAD"}},
    // Nothing known: the caller's columns stay.
    {"V_MV_CPTE", {"V_MV_CPTE", "d", "c", "e"}},
    {"VT_TA_Cpte", {"VT_TA_Cpte", "d", "c", "e"}},
    {" V_TA_CPTE", {" V_TA_CPTE", "d", "c", "e"}},
    {"", {"", "d", "c", "e"}},
};

// Known names replace all three columns, and extra becomes "" when the rule has none. Matching
// ignores case but not blanks, as " V_TA_CPTE" stays unknown. Aliases of the voucher types become
// VT_TA_Cpte; other names keep the spelling given.
TEST(TableCatalogue, EveryRuleGivesItsTableAndColumns) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(applyTableCatalogue({c.given, "d", "c", "e"}), c.expected);
    }
}

TEST(TableCatalogue, DerivedCodes) {
    struct D {
        const char* name;
        size_t prefix;
        bool drop;
        const char* code;
    } cases[] = {
        {"V_TA_Rubros", 5, true, "IDRubro"},
        {"V_TA_Tareas", 5, true, "IDTarea"},
        {"V_TA_Deposito", 5, true, "IDDeposito"},
        {"P_TA_IDIOMAS", 5, true, "IDIDIOMA"},
        {"TA_Categoria", 3, true, "IDCategoria"},
        {"P_TA_Areas", 5, false, "IDAreas"},
        {"P_TA_Funciones", 5, false, "IDFunciones"},
        // Only one final S goes; a name no longer than its prefix gives "ID".
        {"TA_CLASS", 3, true, "IDCLAS"},
        {"TA_", 3, true, "ID"},
    };
    // The code is "ID" plus the name after `prefix` characters, with one final S dropped when
    // `drop` is set. "V_TA_Rubros" with prefix 5 gives "Rubros" and then "IDRubro". "P_TA_Areas"
    // without drop keeps "IDAreas".
    for (const auto& d : cases)
        EXPECT_EQ(derivedCode(d.name, d.prefix, d.drop), d.code) << d.name;
}

} // namespace

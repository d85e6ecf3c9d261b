#include "lookup/FieldLookup.h"

#include "config/Config.h"
#include "lookup/Catalogue.h"
#include "lookup/SearchLookup.h"
#include "lookup/TableLookup.h"
#include "outside/Utility.h"

namespace ocnp::lookup {

using outside::equalsIgnoreCase;
using outside::trim;

namespace {

// The lookup dialog on a table or statement with a key column and no extra columns.
std::string plainLookup(const std::string& source, const std::string& keyColumn) {
    auto& dialog = lookupComponent();
    dialog.keyColumn = keyColumn;
    dialog.returnColumns.clear();
    dialog.show(source);
    return dialog.returnedKey;
}

} // namespace

void ConsultarCampo(FilterFields& fields) {
    const int current = fields.currentField();
    // The tag is matched as it is; only the test for "no tag" trims it.
    const std::string tag = fields.tag(current);
    if (trim(tag).empty()) return;

    if (equalsIgnoreCase(tag, "FECHA")) {
        fields.pickDate(current);
    } else if (equalsIgnoreCase(tag, "MA_CLIENTES")) {
        if (equalsIgnoreCase(config::Cfg(lookupComponent().database(), "UsaConsultaLIKE", "DATOS"), "SI")) {
            std::string tabla = "VT_CLIENTES";
            std::string texto = fields.text(current);
            std::string resultado;
            SubConsultaLike(tabla, texto, resultado, false, "");
        } else {
            plainLookup("VT_CLIENTES", "CODIGO");
        }
    } else if (equalsIgnoreCase(tag, "V_MA_ARTICULOS")) {
        plainLookup("V_MA_ARTICULOS", "IDARTICULO");
    } else if (equalsIgnoreCase(tag, "ZONA")) {
        const std::string zona = trim(plainLookup("select zona from ma_cuentasadic group by zona", "ZONA"));
        int target = fields.findByDataField("ZONA");
        if (target >= 0 && lookupComponent().picked) {
            fields.setText(target, zona);
            fields.pressEnter(fields.findByDataField("ZONA"));
        }
    } else if (equalsIgnoreCase(tag, "V_TA_VENDEDORES")) {
        plainLookup("SELECT IDVENDEDOR,NOMBRE FROM V_TA_VENDEDORES ORDER BY NOMBRE", "IdVendedor");
        if (lookupComponent().picked) fields.setText(current, lookupComponent().returnedKey);
        fields.pressEnter(current);
    } else {
        std::string tabla = tag, descripcion, codigo, extra, condicion;
        bool forzar = false;
        // Without the catalogue nothing is shown and `codigo` is only the code column's name, which is no
        // value for the field; a lookup closed without a choice is no value either: the field keeps
        // what it had.
        const bool shown = catalogueUsable();
        ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
        if (shown && lookupComponent().picked) fields.setText(current, trim(codigo));
    }
    fields.pressEnter(current);
}

} // namespace ocnp::lookup

#include "lookup/SearchLookup.h"

#include "base/AppPaths.h"
#include "base/FilePath.h"
#include "base/Operator.h"
#include "base/ProgramFiles.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "config/Config.h"
#include "data/dbdll/ErrorLog.h"
#include "lookup/Catalogue.h"
#include "outside/Utility.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ocnp::lookup {

using outside::containsIgnoreCase;
using outside::equalsIgnoreCase;
using outside::replaceAll;
using outside::trim;

namespace {

constexpr const char* kTitle = "Aviso al Operador";

std::string catalogueFile() {
    const std::string& f = lookupComponent().catalogueFile;
    return f.empty() ? pathOf(ProgramFile::LookupCatalogue) : f;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(filePath(path), ec);
}

bool isSi(const std::string& value) {
    return equalsIgnoreCase(value, "SI");
}

// Characters `from` (1-based) to `to` of a text, counted in the suite's single-byte code page.
std::string midChars(const std::string& text, size_t from, size_t to) {
    const std::string bytes = outside::toCp1252(text);
    if (from > bytes.size()) return "";
    return outside::fromCp1252(bytes.substr(from - 1, to - from + 1));
}

struct BuiltInLookup {
    const char* tabla;
    const char* nombre;
    const char* campos;
    const char* anchos;
};
const BuiltInLookup kBuiltIn[] = {
    {"v_mv_tropa", "TROPA", "|FechaDte|Dte|IdTropa|Patente|Chofer|NroGuia|CuitVendedor|",
     "1529.188|1575.081|1139.384|1304.258|3058.377|2908.234|1933.724|"},
    {"V_MV_TROPA_STOCK", "TROPA_STOCK", "|idTropa|categoria|secuencia|lado|kg|comprador|fecha|idPlanilla|id|",
     "1354.115|1079.327|1004.539|659.4944|1603.976|1575.081|1679.898|419.8328|419.8328|"},
};

} // namespace

std::string sqlTextInside(const std::string& text) {
    return replaceAll(text, "'", "''");
}

long topRows(const std::string& setting) {
    const std::string t = trim(setting);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !std::isfinite(v)) return 1000;
    // A limit below one row would make the statement fail; such a setting counts as not set.
    long n = std::lround(std::nearbyint(v));
    return n < 1 ? 1000 : n;
}

void CamposConsulta(const std::string& Tabla, std::string& Campos, std::string& CampoBusqueda) {
    CampoBusqueda.clear();
    Campos.clear();
    const std::string wanted = trim(Tabla);
    const bool stock = equalsIgnoreCase(wanted, "STK_MA_ARTICULOS");
    bool byStockRule = false;
    bool found = false;
    if (fileExists(catalogueFile())) {
        for (const auto& r : readCatalogue(catalogueFile())) {
            if (equalsIgnoreCase(r.Tabla, wanted)) {
                found = true;
            } else if (stock && equalsIgnoreCase(r.Tabla, "V_MA_ARTICULOS")) {
                found = byStockRule = true;
            }
            if (!found) continue;
            std::string c = r.Campos;
            if (equalsIgnoreCase(wanted, "V_MA_ARTICULOS") || stock) {
                c = outside::rtrim(c);
                if (!c.empty() && c.back() == '|') c.pop_back();
                c = replaceAll(c, "|", stock ? ",STK_MA_ARTICULOS." : ",V_MA_ARTICULOS.");
            } else {
                c = replaceAll(c, "|", ",");
            }
            c = trim(c);
            if (!c.empty() && c.front() == ',') c.erase(0, 1);
            if (!c.empty() && c.back() == ',') c.pop_back();
            // A single column is searched itself.
            CampoBusqueda = c.substr(0, c.find(','));
            if (byStockRule)
                c += session().MostrarStockenConsultas ? ",Deposito,Stock,PuntoPedido" : ",Deposito";
            Campos = c;
            break;
        }
    }
    if (trim(Campos).empty()) Campos = "*";
}

void GrabarAnchosConsulta(const std::string& Tabla, const std::string& Anchos) {
    skipOnError([&] {
        const std::string file = pathOf(ProgramFile::LookupWidths);
        const std::string aux = pathOf(ProgramFile::LookupWidthsDraft);
        std::vector<std::string> kept;
        {
            std::ifstream in(filePath(file), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                std::string name = line;
                if (name.front() == '"') {
                    auto close = name.find('"', 1);
                    name = name.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                } else {
                    name = name.substr(0, name.find(','));
                }
                if (!equalsIgnoreCase(outside::fromCp1252(name), Tabla)) kept.push_back(line);
            }
        }
        {
            std::ofstream out(filePath(aux), std::ios::binary | std::ios::trunc);
            if (!out) return;
            for (const auto& l : kept)
                out << l << "\r\n";
            out << '"' << outside::toCp1252(Tabla) << "\",\"" << outside::toCp1252(Anchos) << "\"\r\n";
            if (!out.flush()) return;
        }
        std::error_code ec;
        std::filesystem::remove(filePath(file), ec);
        std::filesystem::rename(filePath(aux), filePath(file), ec);
    });
}

void AgregarConsultaPredeterminada(const std::string& Tabla) {
    for (const auto& b : kBuiltIn) {
        if (!equalsIgnoreCase(trim(Tabla), b.tabla)) continue;
        // The catalogue file the lookup dialog reads (on the suite's file system "CONSULTAS.QDN" is the
        // same file as "consultas.qdn").
        appendRecord(catalogueFile(), {b.nombre, Tabla, b.campos, ""});
        GrabarAnchosConsulta(Tabla, b.anchos);
        return;
    }
}

namespace {

enum class Kind {
    Clients,
    Suppliers,
    Articles,
    Contacts,
    Accounts,
    Streets,
    Localities,
    Recipients,
    Email,
    Tropa,
    Technicians,
    Other
};

Kind kindOf(const std::string& t) {
    auto is = [&](const char* n) { return equalsIgnoreCase(t, n); };
    if (is("VT_CLIENTES") || is("VT_CLIENTESvs")) return Kind::Clients;
    if (is("VT_PROVEEDORES")) return Kind::Suppliers;
    if (is("V_MA_ARTICULOS")) return Kind::Articles;
    if (is("MA_CONTACTOS")) return Kind::Contacts;
    if (is("MA_CUENTAS")) return Kind::Accounts;
    if (is("VT_MAPINFO_CALLES")) return Kind::Streets;
    if (is("MAPINFO_LOCALIDADES")) return Kind::Localities;
    if (is("MA_DESTINATARIOS")) return Kind::Recipients;
    if (is("V_MA_EMAIL")) return Kind::Email;
    if (is("V_MV_TROPA")) return Kind::Tropa;
    if (is("V_TA_TECNICOS")) return Kind::Technicians;
    return Kind::Other;
}

void warnNoColumns(const std::string& what) {
    currentOperator().messageBox("No hay seleccionados campos personalizados para la consulta de " + what,
                                 kOkOnly | kCritical, kTitle);
}

// One pass of the search: the statement, the dialog and what it returned.
struct Search {
    std::string& Tabla;
    std::string& Texto;
    std::string& Resultado;
    bool SoloActivos;
    const std::string& Condicion;
    std::string& Dato1;
    std::string& Dato2;
    std::string& Dato3;

    bool conImagen = false;
    long top = 1000;
    std::string K, T0;

    // Returns false when the lookup ends without a choice before the dialog.
    bool run() {
        auto& dialog = lookupComponent();
        bool retried = false;
        for (;;) {
            top = topRows(config::Cfg(lookupComponent().database(), "TopConsArt"));
            K = Condicion;
            T0 = Tabla;
            if (equalsIgnoreCase(Tabla, "STK_MA_ARTICULOS")) Tabla = "V_MA_ARTICULOS";
            const auto& s = session();
            if ((!s.TituloClientes.empty() && equalsIgnoreCase(Texto, s.TituloClientes)) ||
                (!s.TituloProveedores.empty() && equalsIgnoreCase(Texto, s.TituloProveedores)))
                Texto.clear();
            if (!fileExists(catalogueFile())) break;
            if (auto r = findCatalogueRecord(catalogueFile(), Tabla)) {
                const std::string own = trim(r->Condicion);
                if (K.empty())
                    K = own;
                else if (!own.empty())
                    K = own + " and " + K;
                break;
            }
            if (retried) break;
            AgregarConsultaPredeterminada(Tabla);
            retried = true;
        }

        const std::string N = std::to_string(top);
        const std::string X = sqlTextInside(trim(Texto));
        const std::string& T = Tabla;
        std::string C, F;
        std::string S;
        const Kind kind = kindOf(Tabla);
        bool keepCollection = false;

        auto generic = [&](const std::string& withText, const std::string& plain) {
            const bool hasK = !trim(K).empty();
            if (!X.empty())
                S = "SELECT top " + N + " " + C + withText + F + " LIKE '%" + X + "%'" +
                    (hasK ? " AND " + K : "");
            else
                S = "SELECT top " + N + " " + C + plain + (hasK ? " WHERE " + K : "");
        };
        auto noColumns = [&](const std::string& what) {
            if (trim(C) != "*") return false;
            warnNoColumns(what);
            return true;
        };

        switch (kind) {
        case Kind::Clients: {
            K = trim(K).empty() ? "Dada_De_Baja = 0" : K + " and Dada_De_Baja = 0";
            dialog.keyColumn = "CODIGO";
            CamposConsulta("VT_CLIENTES", C, F);
            if (trim(C) == "*") {
                currentOperator().messageBox(
                    "No hay seleccionados campos personalizados para la consulta de Clientes",
                    kOkOnly | kCritical, kTitle);
                dialog.returnColumns.clear();
                dialog.show("SELECT top " + N + " " + C + " FROM VT_CLIENTES  with(nolock) ");
                return false;
            }
            if (!X.empty())
                S = "SELECT top " + N + " " + C + " FROM " + T + " with(nolock)  WHERE (" + F + " LIKE '%" +
                    X + "%' OR NUMERO_DOCUMENTO LIKE '%" + X + "%') " + " AND " + K;
            else
                S = "SELECT top " + N + " " + C + " FROM " + T + " with(nolock)  " + " WHERE " + K;
            break;
        }
        case Kind::Suppliers:
            if (trim(K).empty()) K = "Dada_De_Baja = 0";
            dialog.keyColumn = "CODIGO";
            CamposConsulta(T, C, F);
            if (trim(C) == "*") {
                currentOperator().messageBox(
                    "No hay seleccionados campos personalizados para la consulta de Proveedores",
                    kOkOnly | kCritical, kTitle);
                return false;
            }
            generic(" FROM VT_PROVEEDORES  with(nolock) WHERE ", " FROM VT_PROVEEDORES  with(nolock) ");
            break;
        case Kind::Articles: {
            if (X.empty() && session().EXIGECLAVECONSULTALIKEARTICULOS) {
                currentOperator().messageBox(
                    "Atencion, por la gran cantidad de Articulos existentes al consultar "
                    "se debe ingresar al menos parte de la clave...",
                    kOkOnly | kQuestion, kTitle);
                return false;
            }
            dialog.keyColumn = "IDARTICULO";
            const bool idLista = containsIgnoreCase(K, "idlista");
            const std::string J =
                idLista ? " LEFT OUTER JOIN V_MA_Precios ON " + T0 + ".IdArticulo = V_MA_Precios.IdArticulo "
                        : "";
            if (!X.empty() && SoloActivos) K = "SUSPENDIDO = 0";
            CamposConsulta(T0, C, F);
            if (!X.empty() && SoloActivos) F = "IdArticulo";
            if (conImagen)
                C += containsIgnoreCase(C, "STK_MA_ARTICULOS") ? ",STK_MA_ARTICULOS.RutaImagen "
                                                               : ",RutaImagen ";
            if (idLista) {
                C = replaceAll(C, "STK_MA_ARTICULOS.PRECIO", "V_MA_PRECIOS.PRECIO", true);
                C = trim(replaceAll(C, "V_MA_ARTICULOS.PRECIO", "V_MA_PRECIOS.PRECIO", true));
            }
            keepCollection = true;
            const bool kNow = !trim(K).empty();
            if (!X.empty()) {
                if (isSi(config::Cfg(lookupComponent().database(), "UsaConsultaLIKE"))) {
                    const std::string pattern = SoloActivos ? X : replaceAll(X, " ", "%");
                    S = "SELECT top " + N + " " + C + " FROM " + T0 + " with(nolock)  " + J + " WHERE " + F +
                        " LIKE '%" + pattern + "%' " + (kNow ? " AND " + K : "");
                } else {
                    S = "SELECT top " + N + " " + C + " FROM " + T0 + "  with(nolock) " + J + " WHERE " + F +
                        " LIKE '" + X + "%' " + (kNow ? " AND " + K : "");
                }
            } else {
                S = "SELECT top " + N + " " + C + " FROM " + T0 + "  with(nolock) " + J +
                    (kNow ? " where " + K : "");
            }
            break;
        }
        case Kind::Contacts:
            dialog.keyColumn = "idContacto";
            CamposConsulta(T, C, F);
            if (noColumns("Contactos")) return false;
            generic(" FROM MA_CONTACTOS  with(nolock) WHERE ", " FROM MA_CONTACTOS  with(nolock) ");
            break;
        case Kind::Accounts:
        case Kind::Streets:
        case Kind::Localities:
            dialog.keyColumn =
                kind == Kind::Accounts ? "CODIGO" : (kind == Kind::Streets ? "STREET" : "LOCALIDAD");
            CamposConsulta(T, C, F);
            if (kind == Kind::Streets) {
                if (trim(F).empty()) F = " STREET ";
                if (trim(C).empty() || trim(C) == "*") C = " STREET ";
            } else if (kind == Kind::Localities) {
                if (trim(F).empty()) F = " LOCALIDAD ";
                if (trim(C).empty() || trim(C) == "*") C = " LOCALIDAD,PARTIDO,Cod_postal";
            } else if (noColumns("Cuentas")) {
                return false;
            }
            generic(" FROM " + T + "  with(nolock)   WHERE ", " FROM " + T + "  with(nolock) ");
            break;
        case Kind::Email:
            dialog.keyColumn = "EVENTO";
            CamposConsulta(T, C, F);
            if (trim(C) == "*") C = "Evento";
            if (trim(F).empty()) F = "Evento";
            if (trim(C) == "*") {
                currentOperator().messageBox(
                    "No hay seleccionados campos personalizados para la consulta de E-MAIL",
                    kOkOnly | kCritical, kTitle);
                return false;
            }
            generic(" FROM V_MA_EMAIL  with(nolock) WHERE ", " FROM V_MA_EMAIL  with(nolock) ");
            break;
        case Kind::Tropa:
            dialog.keyColumn = "DTE";
            dialog.returnColumns.push_back("DTE");
            dialog.returnColumns.push_back("id");
            keepCollection = true;
            CamposConsulta(T, C, F);
            F = "DTe";
            if (noColumns(T)) {
                dialog.returnColumns.clear();
                return false;
            }
            generic(", id FROM " + T + "  with(nolock) WHERE ", ",id FROM " + T + "  with(nolock) ");
            break;
        case Kind::Recipients: {
            const bool hasK = !trim(K).empty();
            dialog.keyColumn = "ID";
            keepCollection = true;
            if (!X.empty())
                S = "SELECT  Nombre, Domicilio, Cliente + Codigo + Sucursal AS Id From ma_destinatarios "
                    "WHERE "
                    "Nombre LIKE '%" +
                    X + "%'  " + (hasK ? " AND " + K : "");
            else
                S = "SELECT  Nombre, Domicilio, Cliente + Codigo + Sucursal AS Id From ma_destinatarios " +
                    (hasK ? " WHERE " + K : std::string());
            break;
        }
        case Kind::Technicians:
        case Kind::Other:
            dialog.keyColumn = kind == Kind::Technicians ? "IDTECNICO" : "";
            CamposConsulta(T, C, F);
            if (noColumns(T)) return false;
            generic(" FROM " + T + " with(nolock)    WHERE ", " FROM " + T + " with(nolock)  ");
            break;
        }

        if (!keepCollection) dialog.returnColumns.clear();
        dialog.show(S);
        Resultado = trim(dialog.returnedKey);
        if (kind == Kind::Tropa && dialog.returnedValues.size() > 1) Dato1 = dialog.returnedValues[1];
        if (kind == Kind::Recipients && !trim(dialog.returnedKey).empty()) {
            const std::string key = dialog.returnedKey;
            Resultado = trim(midChars(key, 5, 20));
            Dato1 = trim(midChars(key, 21, 26));
            Dato2.clear();
            Dato3 = trim(midChars(key, 1, 4));
        }
        return true;
    }
};

} // namespace

void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos,
                     const std::string& Condicion, std::string& Dato1, std::string& Dato2,
                     std::string& Dato3) {
    Search search{Tabla, Texto, Resultado, SoloActivos, Condicion, Dato1, Dato2, Dato3, false, 1000, {}, {}};
    bool chosen = false;
    Routine("SubConsultaLike",
            [](const ErrorInfo& e) {
                return stepAnswerFor(
                    data::TratamientoErroresGeneral(e, std::nullopt, std::string("SubConsultaLike")));
            })
        .run({{"withImage", [&] { search.conImagen = isSi(config::Cfg(lookupComponent().database(), "ConsultaArticuloConImagen")); }},
              {"search",
               [&] {
                   Resultado.clear();
                   chosen = search.run();
               }},
              {"table", [&] {
                   if (!search.T0.empty()) Tabla = search.T0;
               }}});
    if (!chosen) Resultado.clear();
}

void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos,
                     const std::string& Condicion) {
    std::string d1, d2, d3;
    SubConsultaLike(Tabla, Texto, Resultado, SoloActivos, Condicion, d1, d2, d3);
}

} // namespace ocnp::lookup

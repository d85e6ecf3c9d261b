/*
 * Builds and runs the search lookup of a table. SubConsultaLike runs three steps under a Routine.
 * The first reads whether articles show their picture. The second runs a Search: readCondition
 * sets the row limit, the working condition and the table as passed, compose chooses a statement
 * builder by the table's kind, the shared lookupComponent is shown, and takeChoice copies the
 * picked key and values into the caller's variables. The third puts the caller's table back. Each
 * builder sets the component's keyColumn, and where needed its returnColumns, before the show,
 * because show copies them into the request. CamposConsulta turns a catalogue record's
 * pipe-separated columns into a column list and a search column. GrabarAnchosConsulta rewrites the
 * file of column widths.
 */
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

// Uses the component's own catalogue file when one is set, otherwise the program's lookup
// catalogue path.
std::string catalogueFile() {
    const std::string& f = lookupComponent().catalogueFile;
    return f.empty() ? pathOf(ProgramFile::LookupCatalogue) : f;
}

bool fileExists(const std::string& path) {
    // An empty path, a directory or a filesystem error all count as no file; the error goes into
    // ec instead of being thrown.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(filePath(path), ec);
}

bool isSi(const std::string& value) {
    return equalsIgnoreCase(value, "SI");
}

// Characters `from` (1-based) to `to` of a text, counted in the suite's single-byte code page.
std::string midChars(const std::string& text, size_t from, size_t to) {
    // In CP1252 one byte is one character, so the byte range is the character range; from 5 to 20
    // takes bytes 4 to 19, 16 characters. A start past the end gives empty, and a range past the
    // end is clipped.
    const std::string bytes = outside::toCp1252(text);
    if (from > bytes.size()) return "";
    return outside::fromCp1252(bytes.substr(from - 1, to - from + 1));
}

// A lookup the program can add to the catalogue by itself: the table, the record's name, the
// pipe-separated columns, and the column widths, one width per column.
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

// Doubles each single quote so the text can sit inside a quoted SQL literal: O'Brien becomes
// O''Brien.
std::string sqlTextInside(const std::string& text) {
    return replaceAll(text, "'", "''");
}

// Text that is not a number, or is infinite or NaN, gives 1000. Other values are rounded to the
// nearest whole number, ties to even under the default rounding mode: "250.6" gives 251, "2.5"
// gives 2, and "0" gives 1000.
long topRows(const std::string& setting) {
    const std::string t = trim(setting);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !std::isfinite(v)) return 1000;
    // A limit below one row would make the statement fail; such a setting counts as not set.
    long n = std::lround(std::nearbyint(v));
    return n < 1 ? 1000 : n;
}

// Both outputs are cleared first. The first catalogue record whose table matches the trimmed name,
// ignoring case, is used; for STK_MA_ARTICULOS a V_MA_ARTICULOS record also matches, whichever
// comes first. The search column is the first listed column. For example,
// "|IdArticulo|Descripcion|" asked for V_MA_ARTICULOS gives
// "V_MA_ARTICULOS.IdArticulo,V_MA_ARTICULOS.Descripcion" and the search column
// "V_MA_ARTICULOS.IdArticulo".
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
                // Here each pipe becomes a comma and a table prefix, so a final pipe would leave a
                // dangling prefix item.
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
            // The stock columns are appended after the search column is taken, so they never
            // become it; Stock and PuntoPedido are added only when the session shows stock in
            // lookups.
            if (byStockRule)
                c += session().MostrarStockenConsultas ? ",Deposito,Stock,PuntoPedido" : ",Deposito";
            Campos = c;
            break;
        }
    }
    // With no file, no record or no columns the result is "*", which the callers read as no
    // columns chosen.
    if (trim(Campos).empty()) Campos = "*";
}

// Keeps every line of other tables and writes this table's line last, as the quoted name and the
// quoted widths ending in CRLF. The draft file is written first, so when it cannot be opened or
// flushed the widths file is left as it was.
void GrabarAnchosConsulta(const std::string& Tabla, const std::string& Anchos) {
    skipOnError([&] {
        const std::string file = pathOf(ProgramFile::LookupWidths);
        const std::string aux = pathOf(ProgramFile::LookupWidthsDraft);
        std::vector<std::string> kept;
        {
            std::ifstream in(filePath(file), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                // Removing the CR lets CRLF lines compare; blank lines are dropped from the
                // rewritten file.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                std::string name = line;
                // The name is the first field: the text between the opening quote and the next
                // quote, or up to the first comma when it is unquoted.
                if (name.front() == '"') {
                    auto close = name.find('"', 1);
                    name = name.substr(1, close == std::string::npos ? std::string::npos : close - 1);
                } else {
                    name = name.substr(0, name.find(','));
                }
                // Names are stored in CP1252, so they are converted before the comparison; every
                // line of the same table is dropped, which leaves exactly one line for it.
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
        // The original is removed before the rename; errors from either go into ec and are not
        // raised.
        std::filesystem::remove(filePath(file), ec);
        std::filesystem::rename(filePath(aux), filePath(file), ec);
    });
}

// Only tables in kBuiltIn get a record, with the table as given, its columns and an empty
// condition; their widths are saved too. Any other table changes nothing.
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

// Exact names, ignoring case but not trimmed; VT_CLIENTESvs is searched as clients.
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

// The parts of one search statement: the row limit (N), the text searched for (X), the columns shown
// (C), the column searched (F), the statement (S), and whether the dialog keeps the columns it was
// asked to return.
struct Statement {
    std::string N, X, C, F, S;
    // When false, run clears returnColumns before the show, so columns left there earlier do not
    // reach this lookup.
    bool keepCollection = false;
};

// One pass of the search: the statement, the dialog and what it returned.
struct Search {
    // These are the caller's own variables: the changes readCondition makes to Tabla and Texto
    // reach the caller.
    std::string& Tabla;
    std::string& Texto;
    std::string& Resultado;
    bool SoloActivos;
    const std::string& Condicion;
    std::string& Dato1;
    std::string& Dato2;
    std::string& Dato3;

    // conImagen is set by the first step before run. top holds 1000 until read. K is the working
    // condition, and T0 is the table as it stood before the stock rename.
    bool conImagen = false;
    long top = 1000;
    std::string K, T0;

    // Returns false when the lookup ends without a choice before the dialog.
    bool run() {
        // This must come first, because compose reads top, K and T0.
        readCondition();
        Statement q;
        q.N = std::to_string(top);
        // Trimmed and quote-escaped, so an empty X means no search text.
        q.X = sqlTextInside(trim(Texto));
        const Kind kind = kindOf(Tabla);
        if (!compose(kind, q)) return false;
        auto& dialog = lookupComponent();
        if (!q.keepCollection) dialog.returnColumns.clear();
        dialog.show(q.S);
        // Runs even when nothing was picked; an empty returned key gives an empty Resultado.
        takeChoice(kind);
        return true;
    }

private:
    // The row limit, the table as searched, and the condition: the catalogue's own for the table
    // joined to the caller's. A table the catalogue lacks gets its built-in lookup added once.
    void readCondition() {
        bool retried = false;
        // At most two passes: the second runs only after a built-in record was added, and it
        // resets K and T0 from the values current then.
        for (;;) {
            top = topRows(config::Cfg(lookupComponent().database(), "TopConsArt"));
            K = Condicion;
            T0 = Tabla;
            if (equalsIgnoreCase(Tabla, "STK_MA_ARTICULOS")) Tabla = "V_MA_ARTICULOS";
            const auto& s = session();
            // A search text equal to the site's clients' or suppliers' title, ignoring case,
            // counts as no text; empty titles never match.
            if ((!s.TituloClientes.empty() && equalsIgnoreCase(Texto, s.TituloClientes)) ||
                (!s.TituloProveedores.empty() && equalsIgnoreCase(Texto, s.TituloProveedores)))
                Texto.clear();
            // Without a catalogue file, K stays the caller's condition.
            if (!fileExists(catalogueFile())) break;
            if (auto r = findCatalogueRecord(catalogueFile(), Tabla)) {
                const std::string own = trim(r->Condicion);
                // The catalogue's condition goes first: own "Activo = 1" with caller's "Zona =
                // 'N'" gives "Activo = 1 and Zona = 'N'".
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
    }

    // The statement for the table's kind. False when the lookup ends here: no columns chosen for it,
    // or no text where the kind asks for one.
    bool compose(Kind kind, Statement& q) {
        // Every kind sets keyColumn here or in its builder before the show.
        auto& dialog = lookupComponent();
        switch (kind) {
        case Kind::Clients:
            return clients(q);
        case Kind::Suppliers:
            return suppliers(q);
        case Kind::Articles:
            return articles(q);
        case Kind::Contacts:
            dialog.keyColumn = "idContacto";
            CamposConsulta(Tabla, q.C, q.F);
            if (noColumns(q, "Contactos")) return false;
            generic(q, " FROM MA_CONTACTOS  with(nolock) WHERE ", " FROM MA_CONTACTOS  with(nolock) ");
            return true;
        case Kind::Accounts:
        case Kind::Streets:
        case Kind::Localities:
            return accountsAndPlaces(kind, q);
        case Kind::Email:
            return email(q);
        case Kind::Tropa:
            return tropa(q);
        case Kind::Recipients:
            recipients(q);
            return true;
        case Kind::Technicians:
        case Kind::Other:
            // An empty key column makes the dialog return the first column's value.
            dialog.keyColumn = kind == Kind::Technicians ? "IDTECNICO" : "";
            CamposConsulta(Tabla, q.C, q.F);
            if (noColumns(q, Tabla)) return false;
            generic(q, " FROM " + Tabla + " with(nolock)    WHERE ", " FROM " + Tabla + " with(nolock)  ");
            return true;
        }
        return true;
    }

    // The usual statement: the text searched for in the search column, else every row, both under
    // the condition.
    void generic(Statement& q, const std::string& withText, const std::string& plain) const {
        const bool hasK = !trim(K).empty();
        // For example N 1000, C "CODIGO,NOMBRE", F "NOMBRE", X "PEREZ" and K "Dada_De_Baja = 0"
        // give "SELECT top 1000 CODIGO,NOMBRE FROM … WHERE NOMBRE LIKE '%PEREZ%' AND Dada_De_Baja
        // = 0".
        if (!q.X.empty())
            q.S = "SELECT top " + q.N + " " + q.C + withText + q.F + " LIKE '%" + q.X + "%'" +
                  (hasK ? " AND " + K : "");
        else
            q.S = "SELECT top " + q.N + " " + q.C + plain + (hasK ? " WHERE " + K : "");
    }

    // True (after telling the operator) when no columns are chosen for the lookup.
    static bool noColumns(const Statement& q, const std::string& what) {
        // "*" is CamposConsulta's mark for no chosen columns.
        if (trim(q.C) != "*") return false;
        warnNoColumns(what);
        return true;
    }

    bool clients(Statement& q) {
        auto& dialog = lookupComponent();
        // The unsubscribed rows are always excluded, added after any other condition, so K is
        // never empty and the WHERE below needs no test.
        K = trim(K).empty() ? "Dada_De_Baja = 0" : K + " and Dada_De_Baja = 0";
        dialog.keyColumn = "CODIGO";
        // Columns always come from the VT_CLIENTES record, while the FROM uses Tabla, which may be
        // VT_CLIENTESvs.
        CamposConsulta("VT_CLIENTES", q.C, q.F);
        if (trim(q.C) == "*") {
            currentOperator().messageBox(
                "No hay seleccionados campos personalizados para la consulta de Clientes",
                kOkOnly | kCritical, kTitle);
            // Without columns every client column is still shown, but false is returned, so the
            // choice is not taken and SubConsultaLike empties Resultado.
            dialog.returnColumns.clear();
            dialog.show("SELECT top " + q.N + " " + q.C + " FROM VT_CLIENTES  with(nolock) ");
            return false;
        }
        if (!q.X.empty())
            q.S = "SELECT top " + q.N + " " + q.C + " FROM " + Tabla + " with(nolock)  WHERE (" + q.F +
                  " LIKE '%" + q.X + "%' OR NUMERO_DOCUMENTO LIKE '%" + q.X + "%') " + " AND " + K;
        else
            q.S = "SELECT top " + q.N + " " + q.C + " FROM " + Tabla + " with(nolock)  " + " WHERE " + K;
        return true;
    }

    bool suppliers(Statement& q) {
        // The default condition applies only when there is no other condition; unlike clients it
        // is not appended.
        if (trim(K).empty()) K = "Dada_De_Baja = 0";
        lookupComponent().keyColumn = "CODIGO";
        CamposConsulta(Tabla, q.C, q.F);
        if (trim(q.C) == "*") {
            currentOperator().messageBox(
                "No hay seleccionados campos personalizados para la consulta de Proveedores",
                kOkOnly | kCritical, kTitle);
            return false;
        }
        generic(q, " FROM VT_PROVEEDORES  with(nolock) WHERE ", " FROM VT_PROVEEDORES  with(nolock) ");
        return true;
    }

    // Articles: searched from the table asked for (the stock table or the articles' view), with the
    // price list joined when the condition names one, and the picture's path when the site shows it.
    bool articles(Statement& q) {
        const std::string& X = q.X;
        // With no text while the site demands one, the lookup ends before any statement is built.
        if (X.empty() && session().EXIGECLAVECONSULTALIKEARTICULOS) {
            currentOperator().messageBox(
                "Atencion, por la gran cantidad de Articulos existentes al consultar "
                "se debe ingresar al menos parte de la clave...",
                kOkOnly | kQuestion, kTitle);
            return false;
        }
        lookupComponent().keyColumn = "IDARTICULO";
        // The price view is joined only when the condition mentions idlista, matched on T0's
        // IdArticulo.
        const bool idLista = containsIgnoreCase(K, "idlista");
        const std::string J =
            idLista ? " LEFT OUTER JOIN V_MA_Precios ON " + T0 + ".IdArticulo = V_MA_Precios.IdArticulo "
                    : "";
        // With a text and active rows only, the whole condition is replaced, and the search column
        // set by CamposConsulta is overridden by IdArticulo.
        if (!X.empty() && SoloActivos) K = "SUSPENDIDO = 0";
        CamposConsulta(T0, q.C, q.F);
        if (!X.empty() && SoloActivos) q.F = "IdArticulo";
        if (conImagen)
            q.C += containsIgnoreCase(q.C, "STK_MA_ARTICULOS") ? ",STK_MA_ARTICULOS.RutaImagen "
                                                               : ",RutaImagen ";
        if (idLista) {
            // With the price view joined, a PRECIO column is read from it instead of the articles
            // table.
            q.C = replaceAll(q.C, "STK_MA_ARTICULOS.PRECIO", "V_MA_PRECIOS.PRECIO", true);
            q.C = trim(replaceAll(q.C, "V_MA_ARTICULOS.PRECIO", "V_MA_PRECIOS.PRECIO", true));
        }
        q.keepCollection = true;
        const bool kNow = !trim(K).empty();
        const std::string& N = q.N;
        const std::string& C = q.C;
        const std::string& F = q.F;
        if (!X.empty()) {
            // With the setting "SI" the text may appear anywhere and spaces become wildcards
            // unless active rows only: "torn 10" gives LIKE '%torn%10%'. Otherwise it is a prefix
            // match: LIKE 'torn 10%'.
            if (isSi(config::Cfg(lookupComponent().database(), "UsaConsultaLIKE"))) {
                const std::string pattern = SoloActivos ? X : replaceAll(X, " ", "%");
                q.S = "SELECT top " + N + " " + C + " FROM " + T0 + " with(nolock)  " + J + " WHERE " + F +
                      " LIKE '%" + pattern + "%' " + (kNow ? " AND " + K : "");
            } else {
                q.S = "SELECT top " + N + " " + C + " FROM " + T0 + "  with(nolock) " + J + " WHERE " + F +
                      " LIKE '" + X + "%' " + (kNow ? " AND " + K : "");
            }
        } else {
            q.S = "SELECT top " + N + " " + C + " FROM " + T0 + "  with(nolock) " + J +
                  (kNow ? " where " + K : "");
        }
        return true;
    }

    // Accounts, streets and localities; the last two fall back on their own columns.
    bool accountsAndPlaces(Kind kind, Statement& q) {
        lookupComponent().keyColumn =
            kind == Kind::Accounts ? "CODIGO" : (kind == Kind::Streets ? "STREET" : "LOCALIDAD");
        CamposConsulta(Tabla, q.C, q.F);
        // Streets and localities fall back on their own columns when the catalogue gives none;
        // accounts without columns end the lookup.
        if (kind == Kind::Streets) {
            if (trim(q.F).empty()) q.F = " STREET ";
            if (trim(q.C).empty() || trim(q.C) == "*") q.C = " STREET ";
        } else if (kind == Kind::Localities) {
            if (trim(q.F).empty()) q.F = " LOCALIDAD ";
            if (trim(q.C).empty() || trim(q.C) == "*") q.C = " LOCALIDAD,PARTIDO,Cod_postal";
        } else if (noColumns(q, "Cuentas")) {
            return false;
        }
        generic(q, " FROM " + Tabla + "  with(nolock)   WHERE ", " FROM " + Tabla + "  with(nolock) ");
        return true;
    }

    bool email(Statement& q) {
        lookupComponent().keyColumn = "EVENTO";
        CamposConsulta(Tabla, q.C, q.F);
        // With no chosen columns, e-mail events show just Evento.
        if (trim(q.C) == "*") q.C = "Evento";
        if (trim(q.F).empty()) q.F = "Evento";
        if (trim(q.C) == "*") {
            currentOperator().messageBox(
                "No hay seleccionados campos personalizados para la consulta de E-MAIL", kOkOnly | kCritical,
                kTitle);
            return false;
        }
        generic(q, " FROM V_MA_EMAIL  with(nolock) WHERE ", " FROM V_MA_EMAIL  with(nolock) ");
        return true;
    }

    // Cattle lots: searched by their document, returning it and the row's id.
    bool tropa(Statement& q) {
        auto& dialog = lookupComponent();
        dialog.keyColumn = "DTE";
        // DTE and id are returned in that order, so takeChoice finds the id at index 1.
        dialog.returnColumns.push_back("DTE");
        dialog.returnColumns.push_back("id");
        q.keepCollection = true;
        CamposConsulta(Tabla, q.C, q.F);
        // The search column is always DTe, whatever the catalogue says.
        q.F = "DTe";
        if (noColumns(q, Tabla)) {
            // The return columns added above are removed, so they do not reach a later lookup.
            dialog.returnColumns.clear();
            return false;
        }
        // The id column is appended after the chosen columns, so every row carries it.
        generic(q, ", id FROM " + Tabla + "  with(nolock) WHERE ", ",id FROM " + Tabla + "  with(nolock) ");
        return true;
    }

    // Recipients: a statement of their own, whose key packs the client, the code and the branch.
    void recipients(Statement& q) {
        const bool hasK = !trim(K).empty();
        lookupComponent().keyColumn = "ID";
        q.keepCollection = true;
        if (!q.X.empty())
            q.S = "SELECT  Nombre, Domicilio, Cliente + Codigo + Sucursal AS Id From ma_destinatarios "
                  "WHERE "
                  "Nombre LIKE '%" +
                  q.X + "%'  " + (hasK ? " AND " + K : "");
        else
            q.S = "SELECT  Nombre, Domicilio, Cliente + Codigo + Sucursal AS Id From ma_destinatarios " +
                  (hasK ? " WHERE " + K : std::string());
    }

    // What the dialog returned: the key, and for cattle lots and recipients the values that go with it.
    void takeChoice(Kind kind) {
        const auto& dialog = lookupComponent();
        Resultado = trim(dialog.returnedKey);
        if (kind == Kind::Tropa && dialog.returnedValues.size() > 1) Dato1 = dialog.returnedValues[1];
        // The recipient key is cut by character position: 1 to 4 go to Dato3, 5 to 20 to
        // Resultado, and 21 to 26 to Dato1; Dato2 is cleared.
        if (kind == Kind::Recipients && !trim(dialog.returnedKey).empty()) {
            const std::string key = dialog.returnedKey;
            Resultado = trim(midChars(key, 5, 20));
            Dato1 = trim(midChars(key, 21, 26));
            Dato2.clear();
            Dato3 = trim(midChars(key, 1, 4));
        }
    }
};

} // namespace

void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos,
                     const std::string& Condicion, std::string& Dato1, std::string& Dato2,
                     std::string& Dato3) {
    Search search{Tabla, Texto, Resultado, SoloActivos, Condicion, Dato1, Dato2, Dato3, false, 1000, {}, {}};
    bool chosen = false;
    // A step's error goes to TratamientoErroresGeneral, and stepAnswerFor turns its answer into
    // what the routine does next.
    Routine("SubConsultaLike",
            [](const ErrorInfo& e) {
                return stepAnswerFor(
                    data::TratamientoErroresGeneral(e, std::nullopt, std::string("SubConsultaLike")));
            })
        .run({{"withImage", [&] { search.conImagen = isSi(config::Cfg(lookupComponent().database(), "ConsultaArticuloConImagen")); }},
              {"search",
               [&] {
                   // Cleared before searching, so a step that fails leaves no stale result.
                   Resultado.clear();
                   chosen = search.run();
               }},
              {"table", [&] {
                   // Puts back the caller's table after the stock rename; T0 is still empty when
                   // the search failed before reading the condition.
                   if (!search.T0.empty()) Tabla = search.T0;
               }}});
    // Any ending without reaching the dialog, a failed step included, leaves Resultado empty.
    if (!chosen) Resultado.clear();
}

void SubConsultaLike(std::string& Tabla, std::string& Texto, std::string& Resultado, bool SoloActivos,
                     const std::string& Condicion) {
    // The three extra values are discarded.
    std::string d1, d2, d3;
    SubConsultaLike(Tabla, Texto, Resultado, SoloActivos, Condicion, d1, d2, d3);
}

} // namespace ocnp::lookup

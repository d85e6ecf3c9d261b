// The lookups on the embedded demo company: the statements they run, the rows the dialog gets, what the
// operator's pick (or Esc) returns, and search texts that carry apostrophes.
#include "base/AppPaths.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "lookup/Catalogue.h"
#include "lookup/FieldLookup.h"
#include "lookup/LookupRequest.h"
#include "lookup/SearchLookup.h"
#include "lookup/TableLookup.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ocnp;
using namespace ocnp::lookup;
using ocnp::testing::execSql;
using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class LookupDb : public ::testing::Test {
protected:
    // Each test starts on the demo databases in its own temporary folder and opens the company
    // database. It also points a freshly reset lookup component at that database and writes a new
    // catalogue. The scripted operator then answers every lookup dialog: it records the request
    // and picks the row keyed by `pick`.
    void SetUp() override {
        ocnp::testing::startOnDemoDatabases(folder.str());
        auto& db = ocnp::testing::openEmbeddedCompany(demo::kCompanyDb);
        ASSERT_TRUE(db.isOpen());
        auto& c = lookupComponent();
        // The component is process-wide, so it is reset here and again in TearDown. Otherwise
        // return columns or a key column set by one test would reach the next.
        c = LookupComponent{};
        c.db = &db;
        c.catalogueFile = AppPaths::inAppDir("consultas.qdn");
        // Later counts rely on the default catalogue written here, which holds 11 records (see
        // BuiltInRecordsOfTheCattleLots and TableMissingFromTheCatalogueIsRetriedOnceThenWarns).
        ASSERT_TRUE(CrearCatalogoConsultas());
        // A search text equal to the clients title is searched as no text, as
        // CatalogueConditionAndTitleAndRowLimit checks.
        session().TituloClientes = "Clientes";
        session().TituloProveedores = "Proveedores";
        // The operator picks the row whose key is `pick`, or closes the lookup when it is empty.
        op.dialogs[LookupRequest::kName] = [this](ModalDialog& d) {
            // A reference dynamic_cast throws std::bad_cast if another dialog type is registered
            // under this name, so a wrong dialog fails the test instead of being misread.
            auto& r = dynamic_cast<LookupRequest&>(d);
            // The request is copied before the pick, so `shown` keeps the statement, columns and
            // rows the dialog received.
            shown.push_back(r);
            if (!pick.empty()) {
                EXPECT_TRUE(r.pickKey(pick)) << "no row with key " << pick;
            }
        };
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the data layer is reset while the
        // temporary folder still exists.
        data::resetDataAccess();
        lookupComponent() = LookupComponent{};
    }
    void setting(const std::string& key, const std::string& value) {
        // Writes one TA_CONFIGURACION row in group DATOS, deleting any earlier row for the key
        // first so the key occurs once. For example, setting("TopConsArt", "5") gives the "top 5"
        // in CatalogueConditionAndTitleAndRowLimit.
        execSql(folder.file("EMPRESA.db"),
                "DELETE FROM TA_CONFIGURACION WHERE CLAVE = '" + key +
                    "'; INSERT INTO TA_CONFIGURACION (CLAVE, GRUPO, VALOR, VALORAUX) "
                    "VALUES ('" +
                    key + "', 'DATOS', '" + value + "', '')");
    }
    // Runs SQL on the company database file, to add tables, views and rows the demo does not have.
    void company(const std::string& sql) { execSql(folder.file("EMPRESA.db"), sql); }
    // The key column of the picked row's statement, one column of every row shown.
    static std::vector<std::string> column(const LookupRequest& r, const std::string& name) {
        std::vector<std::string> out;
        // A negative index means the column is not in the request. An empty vector is then
        // returned, which equals the expectation of no rows.
        int i = r.columnIndex(name);
        if (i < 0) return out;
        for (const auto& row : r.rows)
            out.push_back(row[static_cast<size_t>(i)]);
        return out;
    }

    TempDir folder;
    // Declared after `folder`, so the variable is built from its path: members are initialised in
    // declaration order.
    ScopedEnv dataDir{"OCNP_DATA_DIR", folder.str()};
    // Collects the messages shown to the operator in `asked`; the tests read their kind, text,
    // style and title.
    ScriptedOperator op;
    // One entry per lookup dialog opened, in order; tests clear it between steps.
    std::vector<LookupRequest> shown;
    // Empty means the dialog is closed without a choice, as with Esc.
    std::string pick;
};

// ---------------------------------------------------------------- ConsultarTabla

TEST_F(LookupDb, VoucherTypeLookupShowsVT_TA_CpteAndReturnsThePickedCode) {
    pick = "FP";
    std::string tabla = "v_ta_cpte", descripcion, codigo, extra, condicion;
    bool forzar = false;
    // The lowercase alias resolves to VT_TA_Cpte with Descripcion and Codigo. ConsultarTabla
    // writes the resolved names back into tabla and descripcion, and returns the picked code while
    // also storing it in codigo.
    EXPECT_EQ(ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion), "FP");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement, "select Descripcion,Codigo from VT_TA_Cpte ");
    EXPECT_EQ(shown[0].source, "VT_TA_Cpte");
    EXPECT_EQ(shown[0].keyColumn, "Codigo");
    // The demo company holds 7 voucher types.
    EXPECT_EQ(shown[0].rows.size(), 7u);
    EXPECT_EQ(tabla, "VT_TA_Cpte");
    EXPECT_EQ(descripcion, "Descripcion");
    EXPECT_EQ(codigo, "FP");
    EXPECT_EQ(extra, "");
}

TEST_F(LookupDb, ExtraColumnValueComesBackAndEscReturnsNothing) {
    pick = "OC";
    std::string tabla = "TA_Cpte", descripcion, codigo, extra, condicion;
    bool forzar = false;
    // TA_Cpte's rule names DESCRIPCION as its extra column, so picking OC also returns that row's
    // description, "Orden de Compra", in extra.
    ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
    EXPECT_EQ(codigo, "OC");
    EXPECT_EQ(extra, "Orden de Compra");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].extraColumns, std::vector<std::string>{"DESCRIPCION"});

    // Closing the lookup without a choice empties code and extra; the extra column asked for the last
    // lookup is not asked again.
    pick.clear();
    tabla = "TA_Cpte";
    descripcion = codigo = extra = "";
    ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
    EXPECT_EQ(codigo, "");
    EXPECT_EQ(extra, "");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].extraColumns, std::vector<std::string>{"DESCRIPCION"});
    // After the Esc the component's returnColumns are empty, even though the request carried the
    // extra column.
    EXPECT_TRUE(lookupComponent().returnColumns.empty());
}

TEST_F(LookupDb, ConditionFollowsTheTableName) {
    pick = "FV";
    // The condition is pasted after the table name with no keyword added, so it must carry its own
    // "where". With no condition the statement ends in a blank, as in the first test.
    std::string tabla = "V_TA_Cpte", descripcion, codigo, extra, condicion = "where Codigo like 'F%'";
    bool forzar = false;
    ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement, "select Descripcion,Codigo from VT_TA_Cpte where Codigo like 'F%'");
    auto codes = column(shown[0], "Codigo");
    // Sorted because the statement has no ORDER BY, so the row order is not fixed.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"FC", "FP", "FV"}));
    EXPECT_EQ(codigo, "FV");
}

TEST_F(LookupDb, WithoutTheCatalogueFileNothingIsShownUnlessForced) {
    fs::remove(AppPaths::inAppDir("consultas.qdn"));
    std::string tabla = "V_TA_CPTE", descripcion, codigo, extra, condicion;
    bool forzar = false;
    // Without the catalogue and unforced, no dialog opens, but the table name is still resolved.
    // The return value is codigo's column name, "Codigo", not a code.
    EXPECT_EQ(ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion), "Codigo");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(tabla, "VT_TA_Cpte");

    // Forced: the plain lookup, on the statement; a blank description column becomes " * ".
    pick = "RM";
    forzar = true;
    tabla = "VT_TA_Cpte";
    descripcion = "";
    codigo = "Codigo";
    extra = "";
    EXPECT_EQ(ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion), "RM");
    ASSERT_EQ(shown.size(), 1u);
    // The blank description became " * ", which gives the doubled blank after select.
    EXPECT_EQ(shown[0].statement, "select  * ,Codigo from VT_TA_Cpte ");
    EXPECT_EQ(descripcion, " * ");
}

TEST_F(LookupDb, ReservedProgramDoesNotUseTheCatalogue) {
    // The list is process-wide, so it is cleared right after the call and before any check. With
    // "OCNP" listed, the catalogue is skipped as if missing: codigo keeps the resolved column name
    // "Codigo".
    reservedProgramNames() = {"OCNP"};
    std::string tabla = "V_TA_CPTE", descripcion, codigo, extra, condicion;
    bool forzar = false;
    ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
    reservedProgramNames().clear();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(codigo, "Codigo");
}

TEST_F(LookupDb, AFailingStatementShowsNoDialogAndReturnsNothing) {
    // A pick is set so that a dialog opened in error would be caught.
    pick = "X";
    // V_TA_NoExiste matches no catalogue rule, so the caller's columns stay and the select fails
    // on the missing view.
    std::string tabla = "V_TA_NoExiste", descripcion = "Descripcion", codigo = "Codigo", extra, condicion;
    bool forzar = false;
    ConsultarTabla(tabla, descripcion, codigo, extra, forzar, condicion);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(codigo, "");
    // The data layer reported the error to the operator.
    ASSERT_FALSE(op.asked.empty());
    EXPECT_EQ(op.asked[0].kind, "error");
}

// ---------------------------------------------------------------- the lookup component

TEST_F(LookupDb, TableSourceTakesColumnsAndConditionFromTheCatalogue) {
    // The record's fields are name, table, columns between bars, and condition. The table is
    // matched without regard to case: VT_CLIENTESvs finds vt_clientesVS below.
    appendRecord(lookupComponent().catalogueFile, {"ZONA1", "VT_CLIENTESvs", "|RAZON_SOCIAL|", "ZONA = '1'"});
    auto& c = lookupComponent();
    c.keyColumn = "CODIGO";
    // The key column follows the catalogue columns. The catalogue condition comes first, then "
    // and " and the caller's condition.
    EXPECT_EQ(
        c.statementFor("vt_clientesVS", "Dada_De_Baja = 0"),
        "SELECT RAZON_SOCIAL,CODIGO FROM vt_clientesVS with(nolock) WHERE ZONA = '1' and Dada_De_Baja = 0");
    c.keyColumn = "RAZON_SOCIAL";
    // A table with no record selects "*", and an empty condition adds no WHERE.
    EXPECT_EQ(c.statementFor("MA_NADA", ""), "SELECT * FROM MA_NADA with(nolock)");
    // A source that starts, after blanks, with select is used as it stands, and the condition is
    // ignored.
    EXPECT_EQ(c.statementFor("  select 1 as x", "ignored"), "  select 1 as x");

    pick = "Tecnico Uno";
    c.keyColumn = "NOMBRE";
    c.returnColumns = {"IDTECNICO", "NoSuchColumn"};
    c.show("V_TA_TECNICOS");
    EXPECT_EQ(c.returnedKey, "Tecnico Uno");
    // A return column the row lacks gives an empty string in its place, so values stay aligned
    // with returnColumns.
    EXPECT_EQ(c.returnedValues, (std::vector<std::string>{"1", ""}));
}

// ---------------------------------------------------------------- CamposConsulta and the catalogue helpers

TEST_F(LookupDb, CamposConsultaWithTheDefaultCatalogue) {
    struct Case {
        const char* tabla;
        bool stockShown;
        const char* campos;
        const char* busqueda;
    } cases[] = {
        {"VT_CLIENTES", false, "RAZON_SOCIAL,CODIGO,CONTACTO", "RAZON_SOCIAL"},
        {" vt_clientes ", false, "RAZON_SOCIAL,CODIGO,CONTACTO", "RAZON_SOCIAL"},
        {"V_MA_ARTICULOS", false, "V_MA_ARTICULOS.DESCRIPCION,V_MA_ARTICULOS.IDARTICULO",
         "V_MA_ARTICULOS.DESCRIPCION"},
        {"STK_MA_ARTICULOS", true,
         "STK_MA_ARTICULOS.DESCRIPCION,STK_MA_ARTICULOS.IDARTICULO,Deposito,Stock,PuntoPedido",
         "STK_MA_ARTICULOS.DESCRIPCION"},
        {"STK_MA_ARTICULOS", false, "STK_MA_ARTICULOS.DESCRIPCION,STK_MA_ARTICULOS.IDARTICULO,Deposito",
         "STK_MA_ARTICULOS.DESCRIPCION"},
        {"MA_CONTACTOS", false, "Nombre_y_Apellido,Domicilio,Localidad,Telefono", "Nombre_y_Apellido"},
        {"MA_NADA", false, "*", ""},
    };
    // Each case sets the stock flag, which adds Stock and PuntoPedido for STK_MA_ARTICULOS. The
    // name " vt_clientes " shows that blanks and case do not matter. An unknown table gives "*"
    // and an empty search column. The "old" start values show that both outputs are always
    // overwritten.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tabla);
        session().MostrarStockenConsultas = c.stockShown;
        std::string campos = "old", busqueda = "old";
        CamposConsulta(c.tabla, campos, busqueda);
        EXPECT_EQ(campos, c.campos);
        EXPECT_EQ(busqueda, c.busqueda);
    }
    // Without the catalogue file, even a known table falls back to "*".
    fs::remove(lookupComponent().catalogueFile);
    std::string campos, busqueda;
    CamposConsulta("VT_CLIENTES", campos, busqueda);
    EXPECT_EQ(campos, "*");
}

std::string readText(const std::string& path) {
    // Read in binary mode so the CRLF line ends are compared exactly as written.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(LookupDb, ColumnWidthsFileKeepsOneLinePerTable) {
    const std::string file = AppPaths::inAppDir("CONSULTASLEN.QDN");
    GrabarAnchosConsulta("VT_CLIENTES", "100|200|");
    GrabarAnchosConsulta("MA_CUENTAS", "5.5|");
    // The name matches VT_CLIENTES without regard to case. The old line is dropped and the new one
    // is appended with the new spelling, which puts MA_CUENTAS first. Widths are stored as the
    // text given.
    GrabarAnchosConsulta("vt_clientes", "300|");
    EXPECT_EQ(readText(file), "\"MA_CUENTAS\",\"5.5|\"\r\n\"vt_clientes\",\"300|\"\r\n");
    EXPECT_FALSE(fs::exists(AppPaths::inAppDir("CONSULTASLEN.AUX")));
}

TEST_F(LookupDb, BuiltInRecordsOfTheCattleLots) {
    // V_MA_ARTICULOS is already in the default catalogue, so the count stays at 11.
    AgregarConsultaPredeterminada("V_MA_ARTICULOS");
    EXPECT_EQ(readCatalogue(lookupComponent().catalogueFile).size(), 11u);
    AgregarConsultaPredeterminada("V_MV_TROPA");
    auto r = findCatalogueRecord(lookupComponent().catalogueFile, "v_mv_tropa");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Nombre, "TROPA");
    EXPECT_EQ(r->Tabla, "V_MV_TROPA");
    EXPECT_EQ(r->Campos, "|FechaDte|Dte|IdTropa|Patente|Chofer|NroGuia|CuitVendedor|");
    // The file size is the 12 records times 1202 bytes each, so records are fixed in length.
    EXPECT_EQ(fs::file_size(lookupComponent().catalogueFile), 12u * 1202u);
    // Adding the built-in record also writes its column widths, one for each of its seven columns.
    EXPECT_EQ(readText(AppPaths::inAppDir("CONSULTASLEN.QDN")),
              "\"V_MV_TROPA\",\"1529.188|1575.081|1139.384|1304.258|3058.377|2908.234|1933.724|\"\r\n");
}

// ---------------------------------------------------------------- SubConsultaLike

TEST_F(LookupDb, RowLimitSetting) {
    struct Case {
        const char* value;
        long top;
    } cases[] = {{"", 1000},  {"0", 1000},      {"abc", 1000}, {"25", 25},
                 {" 7.6", 8}, {"12 filas", 12}, {"-5", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(topRows(c.value), c.top) << c.value;
}

TEST_F(LookupDb, ClientsSearchStatementAndPick) {
    pick = "C0002";
    std::string tabla = "VT_CLIENTES", texto = "gom", resultado;
    // The demo's Ana Gomez is a contact, not a company name: nothing matches.
    pick.clear();
    SubConsultaLike(tabla, texto, resultado);
    ASSERT_EQ(shown.size(), 1u);
    // The search covers RAZON_SOCIAL and NUMERO_DOCUMENTO, but not the CONTACTO column it shows,
    // and only clients not marked as dropped. The text goes into the literal as typed.
    EXPECT_EQ(shown[0].statement, "SELECT top 1000 RAZON_SOCIAL,CODIGO,CONTACTO FROM VT_CLIENTES "
                                  "with(nolock)  WHERE (RAZON_SOCIAL LIKE "
                                  "'%gom%' OR NUMERO_DOCUMENTO LIKE '%gom%')  AND Dada_De_Baja = 0");
    EXPECT_EQ(shown[0].keyColumn, "CODIGO");
    EXPECT_TRUE(shown[0].rows.empty());
    EXPECT_EQ(resultado, "");

    shown.clear();
    pick = "C0002";
    texto = " TORNILLO ";
    // The blanks around the text do not stop C0002 from matching, and tabla comes back unchanged.
    SubConsultaLike(tabla, texto, resultado);
    EXPECT_EQ(column(shown.at(0), "CODIGO"), std::vector<std::string>{"C0002"});
    EXPECT_EQ(resultado, "C0002");
    EXPECT_EQ(tabla, "VT_CLIENTES");

    // The search also matches the document number.
    shown.clear();
    pick = "C0003";
    texto = "30798";
    SubConsultaLike(tabla, texto, resultado);
    EXPECT_EQ(column(shown.at(0), "CODIGO"), std::vector<std::string>{"C0003"});
    EXPECT_EQ(resultado, "C0003");
}

TEST_F(LookupDb, CatalogueConditionAndTitleAndRowLimit) {
    // A catalogue record for VT_CLIENTES with its own condition, ahead of the default one.
    fs::remove(lookupComponent().catalogueFile);
    appendRecord(lookupComponent().catalogueFile,
                 {"CLIENTES", "VT_CLIENTES", "|RAZON_SOCIAL|CODIGO|", "ZONA = 3"});
    // The row limit comes from this setting even for the clients lookup.
    setting("TopConsArt", "5");
    std::string tabla = "VT_CLIENTES", texto = "CLIENTES", resultado = "previo";
    // The record's columns replace the default ones, and its condition is joined with the
    // Dada_De_Baja filter.
    SubConsultaLike(tabla, texto, resultado);
    ASSERT_EQ(shown.size(), 1u);
    // The text equal to the clients title searches with no text.
    EXPECT_EQ(shown[0].statement, "SELECT top 5 RAZON_SOCIAL,CODIGO FROM VT_CLIENTES with(nolock)   WHERE "
                                  "ZONA = 3 and Dada_De_Baja = 0");
    EXPECT_EQ(texto, "");
    // Nothing was picked, so the earlier value is cleared.
    EXPECT_EQ(resultado, "");
}

TEST_F(LookupDb, ArticlesContainsModeMatchesWordsInOrder) {
    // Demo setting UsaConsultaLIKE = SI.
    pick = "A-100";
    std::string tabla = "V_MA_ARTICULOS", texto = "tor auto", resultado;
    // In contains mode the words are joined by % inside a single LIKE. "tor auto" therefore
    // matches descriptions with "tor" and later "auto".
    SubConsultaLike(tabla, texto, resultado);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement, "SELECT top 1000 V_MA_ARTICULOS.DESCRIPCION,V_MA_ARTICULOS.IDARTICULO FROM "
                                  "V_MA_ARTICULOS with(nolock)  "
                                  " WHERE V_MA_ARTICULOS.DESCRIPCION LIKE '%tor%auto%' ");
    EXPECT_EQ(column(shown[0], "IDARTICULO"), std::vector<std::string>{"A-100"});
    EXPECT_EQ(resultado, "A-100");

    // Prefix mode, active articles only: the search column becomes IdArticulo.
    setting("UsaConsultaLIKE", "NO");
    shown.clear();
    pick = "A-200";
    texto = "a-";
    // The fourth argument set to true adds SUSPENDIDO = 0. In prefix mode the text becomes 'a-%'
    // on IdArticulo, which both demo articles match.
    SubConsultaLike(tabla, texto, resultado, true);
    EXPECT_EQ(shown.at(0).statement, "SELECT top 1000 V_MA_ARTICULOS.DESCRIPCION,V_MA_ARTICULOS.IDARTICULO "
                                     "FROM V_MA_ARTICULOS  with(nolock)  "
                                     "WHERE IdArticulo LIKE 'a-%'  AND SUSPENDIDO = 0");
    EXPECT_EQ(column(shown[0], "IDARTICULO"), (std::vector<std::string>{"A-100", "A-200"}));
    EXPECT_EQ(resultado, "A-200");
}

TEST_F(LookupDb, ArticlesWithoutTextWhenAKeyIsRequired) {
    session().EXIGECLAVECONSULTALIKEARTICULOS = true;
    std::string tabla = "V_MA_ARTICULOS", texto = "  ", resultado = "x";
    // A text of blanks counts as none. With a key required, no statement runs and resultado is
    // cleared.
    SubConsultaLike(tabla, texto, resultado);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(resultado, "");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "Atencion, por la gran cantidad de Articulos existentes al consultar se debe "
                                "ingresar al menos parte de la clave...");
    EXPECT_EQ(op.asked[0].style, kOkOnly | kQuestion);
    EXPECT_EQ(op.asked[0].title, "Aviso al Operador");
}

TEST_F(LookupDb, TableMissingFromTheCatalogueIsRetriedOnceThenWarns) {
    std::string tabla = "V_MA_Otra", texto = "x", resultado;
    // V_MA_Otra has neither a catalogue record nor a built-in one. The lookup stops with a
    // critical warning, and the catalogue keeps 11 records.
    SubConsultaLike(tabla, texto, resultado);
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].style, kOkOnly | kCritical);
    EXPECT_NE(op.asked[0].text.find("No hay seleccionados campos personalizados"), std::string::npos);
    EXPECT_EQ(readCatalogue(lookupComponent().catalogueFile).size(), 11u);

    // The cattle lots have a built-in record: the retry adds it and the lookup goes on.
    company(
        "CREATE TABLE V_MV_TROPA (id INTEGER PRIMARY KEY, FechaDte DATETIME, Dte VARCHAR(20), IdTropa INT, "
        "Patente VARCHAR(10), Chofer VARCHAR(40), NroGuia VARCHAR(20), CuitVendedor VARCHAR(13));"
        "INSERT INTO V_MV_TROPA VALUES (41, '2026-12-01', 'DTE-9', 7, 'AB123CD', 'Ruiz', 'G1', "
        "'20111111112');");
    pick = "DTE-9";
    std::string d1, d2, d3;
    tabla = "V_MV_TROPA";
    texto = "";
    // This overload takes a condition and three extra outputs. The empty text gives no WHERE, the
    // id column follows the catalogue columns, and d1 receives the picked row's id, 41.
    SubConsultaLike(tabla, texto, resultado, false, "", d1, d2, d3);
    EXPECT_EQ(readCatalogue(lookupComponent().catalogueFile).size(), 12u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement,
              "SELECT top 1000 FechaDte,Dte,IdTropa,Patente,Chofer,NroGuia,CuitVendedor,id FROM V_MV_TROPA  "
              "with(nolock) ");
    EXPECT_EQ(resultado, "DTE-9");
    EXPECT_EQ(d1, "41");
}

TEST_F(LookupDb, RecipientsKeyIsSplitIntoItsParts) {
    company("CREATE TABLE ma_destinatarios (Cliente VARCHAR(4), Codigo VARCHAR(16), Sucursal VARCHAR(6), "
            "Nombre VARCHAR(40), Domicilio VARCHAR(40));"
            "INSERT INTO ma_destinatarios VALUES ('C001', 'DEST-1          ', 'SUC1  ', 'Deposito Norte', "
            "'Ruta 9');");
    // The dialog's key is the concatenated Id column, padding included.
    pick = "C001DEST-1          SUC1  ";
    std::string tabla = "MA_DESTINATARIOS", texto = "norte", resultado, d1, d2 = "x", d3;
    SubConsultaLike(tabla, texto, resultado, false, "", d1, d2, d3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement,
              "SELECT  Nombre, Domicilio, Cliente + Codigo + Sucursal AS Id From ma_destinatarios "
              "WHERE Nombre LIKE '%norte%'  ");
    // The picked Id is cut into its parts with blanks trimmed: Codigo goes to resultado, Sucursal
    // to d1 and Cliente to d3. d2, which started as "x", is emptied.
    EXPECT_EQ(resultado, "DEST-1");
    EXPECT_EQ(d1, "SUC1");
    EXPECT_EQ(d2, "");
    EXPECT_EQ(d3, "C001");
}

TEST_F(LookupDb, SuppliersKeepTheCallersCondition) {
    // The view is redefined with a constant Dada_De_Baja of 0, so the filter column exists.
    company("DROP VIEW VT_PROVEEDORES; CREATE VIEW VT_PROVEEDORES AS SELECT CODIGO, RAZON_SOCIAL, CONTACTO, "
            "NUMERO_DOCUMENTO, 0 AS Dada_De_Baja FROM MA_PROVEEDORES;");
    pick = "211010190";
    std::string tabla = "VT_PROVEEDORES", texto = "litoral", resultado;
    SubConsultaLike(tabla, texto, resultado);
    EXPECT_EQ(shown.at(0).statement,
              "SELECT top 1000 RAZON_SOCIAL,CODIGO FROM VT_PROVEEDORES  with(nolock) WHERE "
              "RAZON_SOCIAL LIKE '%litoral%' AND Dada_De_Baja = 0");
    EXPECT_EQ(resultado, "211010190");
    shown.clear();
    texto = "";
    // With no text and a caller condition, the WHERE holds only that condition.
    SubConsultaLike(tabla, texto, resultado, false, "CODIGO <> '0'");
    EXPECT_EQ(shown.at(0).statement,
              "SELECT top 1000 RAZON_SOCIAL,CODIGO FROM VT_PROVEEDORES  with(nolock)  WHERE CODIGO <> '0'");
}

// Search texts are data: an apostrophe is doubled inside the literal, so the text finds what was typed.
TEST_F(LookupDb, SearchTextsWithApostrophesFindWhatWasTyped) {
    // Two clients whose names hold apostrophes, the second shaped like a condition.
    company("INSERT INTO MA_CLIENTES (CODIGO, RAZON_SOCIAL, CONTACTO, NUMERO_DOCUMENTO, ZONA, Dada_De_Baja) "
            "VALUES "
            "('C0100', 'Pub O''Brien', 'Sean', '20000000001', '1', 0),"
            "('C0101', 'Baja '' OR 1=1 --', 'X', '20000000002', '1', 0)");
    struct Case {
        const char* typed;
        std::vector<std::string> codes;
    } cases[] = {
        {"O'Brien", {"C0100"}},
        {"' OR 1=1 --", {"C0101"}},
        {"'; DROP TABLE MA_CLIENTES; --", {}},
        {"''", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        shown.clear();
        std::string tabla = "VT_CLIENTES", texto = c.typed, resultado;
        // Each typed text must run as a statement and return exactly the listed codes; the last
        // two match no client.
        SubConsultaLike(tabla, texto, resultado);
        ASSERT_EQ(shown.size(), 1u) << "the statement did not run";
        EXPECT_EQ(column(shown[0], "CODIGO"), c.codes);
    }
    EXPECT_EQ(shown.back().statement.find("'''';"), std::string::npos);
    // Nothing was reported and the table is still there with its rows.
    for (const auto& a : op.asked)
        if (a.kind != "modal") ADD_FAILURE() << a.kind << ": " << a.text;
    shown.clear();
    std::string tabla = "VT_CLIENTES", texto = "", resultado;
    SubConsultaLike(tabla, texto, resultado);
    // A lookup with no text still returns 9 rows: the demo clients plus the two inserted here.
    EXPECT_EQ(shown.at(0).rows.size(), 9u);
    // Each apostrophe is doubled: "O'Brien ''" becomes "O''Brien ''''".
    EXPECT_EQ(sqlTextInside("O'Brien ''"), "O''Brien ''''");
}

// ---------------------------------------------------------------- ConsultarCampo

struct FakeFields : FilterFields {
    struct Field {
        std::string tag, text, dataField;
    };
    std::vector<Field> f;
    int current = 0;
    std::vector<std::string> events;

    int currentField() const override { return current; }
    std::string tag(int i) const override { return f.at(static_cast<size_t>(i)).tag; }
    std::string text(int i) const override { return f.at(static_cast<size_t>(i)).text; }
    void setText(int i, const std::string& t) override {
        f.at(static_cast<size_t>(i)).text = t;
        events.push_back("set " + std::to_string(i) + " " + t);
    }
    int findByDataField(const std::string& name) const override {
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i].dataField == name) return static_cast<int>(i);
        // No field has that data field.
        return -1;
    }
    void pressEnter(int i) override { events.push_back("enter " + std::to_string(i)); }
    void pickDate(int i) override { events.push_back("date " + std::to_string(i)); }
};

FakeFields mainWindowFields() {
    FakeFields w;
    // Field 0 has the voucher type tag, the text XX and the data field TC; the other three fields
    // have no tag.
    w.f = {{"V_TA_CPTE", "XX", "TC"}, {"", "0001", "SUCURSAL"}, {"", "", "NUMERO"}, {"", "", "LETRA"}};
    return w;
}

TEST_F(LookupDb, F5OnTheVoucherTypeFieldWritesTheCodeAndMovesOn) {
    FakeFields w = mainWindowFields();
    pick = "NCFP";
    ConsultarCampo(w);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].statement, "select Descripcion,Codigo from VT_TA_Cpte ");
    // The picked code is written into the current field, and then Enter is pressed on it.
    EXPECT_EQ(w.events, (std::vector<std::string>{"set 0 NCFP", "enter 0"}));

    // Closing the lookup without a choice leaves the field as it was and still presses Enter.
    pick.clear();
    w.events.clear();
    ConsultarCampo(w);
    EXPECT_EQ(w.events, (std::vector<std::string>{"enter 0"}));
    EXPECT_EQ(w.f[0].text, "NCFP");

    // Fields without a tag do nothing.
    w.events.clear();
    shown.clear();
    for (int i = 1; i < 4; ++i) {
        w.current = i;
        ConsultarCampo(w);
    }
    EXPECT_TRUE(w.events.empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(LookupDb, F5WithoutTheCatalogueLeavesTheFieldAlone) {
    fs::remove(folder.file("consultas.qdn"));
    FakeFields w = mainWindowFields();
    pick = "NCFP";
    ConsultarCampo(w);
    EXPECT_TRUE(shown.empty()) << "no catalogue, no lookup";
    EXPECT_EQ(w.f[0].text, "XX") << "the code column's name is no value for the field";
    EXPECT_EQ(w.events, (std::vector<std::string>{"enter 0"}));
}

TEST_F(LookupDb, TagsChooseTheKindOfLookup) {
    FakeFields w;
    w.f = {{"v_ta_vendedores", "", ""},
           {"FECHA", "", ""},
           {"ZONA", "", ""},
           {" ZONA ", "", ""},
           {"", "", "ZONA"}};
    company("CREATE TABLE ma_cuentasadic (codigo VARCHAR(10), zona VARCHAR(10));"
            "INSERT INTO ma_cuentasadic VALUES ('1', ' Norte '), ('2', ' Norte '), ('3', 'Sur');");

    pick = "1";
    ConsultarCampo(w);
    EXPECT_EQ(shown.at(0).statement, "SELECT IDVENDEDOR,NOMBRE FROM V_TA_VENDEDORES ORDER BY NOMBRE");
    // The salespeople lookup writes the pick and then presses Enter twice on the field.
    EXPECT_EQ(w.events, (std::vector<std::string>{"set 0 1", "enter 0", "enter 0"}));

    w.events.clear();
    w.current = 1;
    ConsultarCampo(w);
    // The FECHA tag opens the date picker and presses Enter, with no lookup dialog.
    EXPECT_EQ(w.events, (std::vector<std::string>{"date 1", "enter 1"}));

    w.events.clear();
    w.current = 2;
    pick = " Norte ";
    ConsultarCampo(w);
    EXPECT_EQ(shown.at(1).statement, "select zona from ma_cuentasadic group by zona");
    // The ZONA tag lists the distinct zones. The pick is trimmed and written into the field whose
    // data field is ZONA (field 4), Enter is pressed there, and then on the current field 2.
    EXPECT_EQ(w.events, (std::vector<std::string>{"set 4 Norte", "enter 4", "enter 2"}));

    // Blanks around a tag send it, blanks included, to the table catalogue, which knows no such table:
    // the statement has no columns, the data layer reports it, and the field keeps its text.
    w.events.clear();
    w.current = 3;
    w.f[3].text = "algo";
    ConsultarCampo(w);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(w.events, (std::vector<std::string>{"enter 3"}));
    EXPECT_EQ(w.f[3].text, "algo");
    EXPECT_EQ(op.asked.back().kind, "error");
}

TEST_F(LookupDb, ClosingAnyLookupWithoutAChoiceChangesNoField) {
    company("CREATE TABLE ma_cuentasadic (codigo VARCHAR(10), zona VARCHAR(10));"
            "INSERT INTO ma_cuentasadic VALUES ('1', 'Norte');");
    struct Case {
        const char* tag;
        std::vector<std::string> events; // what the field sees: only the Enter
    } cases[] = {
        {"V_TA_CPTE", {"enter 0"}},
        {"v_ta_vendedores", {"enter 0", "enter 0"}},
        {"ZONA", {"enter 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        FakeFields w;
        // Field 1 carries the ZONA data field, so the ZONA case would write there if a value were
        // returned.
        w.f = {{c.tag, "FV", "TC"}, {"", "Sur", "ZONA"}};
        pick.clear();
        ConsultarCampo(w);
        EXPECT_EQ(w.events, c.events);
        EXPECT_EQ(w.f[0].text, "FV");
        EXPECT_EQ(w.f[1].text, "Sur");
    }
}

} // namespace

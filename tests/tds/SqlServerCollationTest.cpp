// A database of a case-sensitive collation (Latin1_General_CS_AS) compares the names of its tables, views
// and columns as written: a name that matches an object only when case is ignored is unknown, as SQL Server
// says it (208 "Invalid object name", 207 "Invalid column name", 4104 for a table that qualifies a column),
// while the default collation (SQL_Latin1_General_CP1_CI_AS) finds the object in any case. Checked through
// the FreeTDS driver against the test server with and without --case-sensitive. The voucher viewer's own
// statements, which spell some names in more than one case, run only on the latter: the program needs a
// database of a case-insensitive collation.
#include "data/client/Connection.h"
#include "data/client/Recordset.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "support/TdsServer.h"
#include "viewer/DiscrepancyQuery.h"
#include "viewer/ViewerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ocnp::data {
namespace {

using ocnp::testing::TdsServer;

class SqlServerCollation : public ::testing::Test {
protected:
    void SetUp() override {
        OCNP_TDS_TEST_SERVER_ONLY("a server of each collation over the test's own database file");
        ocnp::testing::execSql(dir.file("PRUEBA.db"),
                               "CREATE TABLE Cliente (IdCliente INT, NombreFiscal VARCHAR(40), Año INT);"
                               "INSERT INTO Cliente VALUES (1, 'Uno', 2024);"
                               "CREATE VIEW VT_Clientes AS SELECT IdCliente, NombreFiscal FROM Cliente;");
    }

    // A connection to a server over the folder, of the default collation or a case-sensitive one.
    ConnectionPtr open(bool caseSensitive) {
        server = std::make_unique<TdsServer>(dir.str(), std::vector<std::string>{"PRUEBA:PRUEBA"},
                                             caseSensitive ? std::vector<std::string>{"--case-sensitive"}
                                                           : std::vector<std::string>{});
        if (!server->skipReason().empty()) return nullptr;
        auto c = Connection::create();
        c->open(server->connectionString("PRUEBA", "PRUEBA", "PRUEBA"));
        return c;
    }

    // The native error and its text the statement ends with (0 and "" when it runs).
    static std::pair<long, std::string> outcome(Connection& c, const std::string& sql) {
        try {
            long n = 0;
            c.execute(sql, n);
        } catch (const DbException&) {
            if (c.errors().empty()) return {-1, ""};
            return {c.errors()[0].nativeError, c.errors()[0].engineText};
        }
        return {0, ""};
    }

    ocnp::testing::TempDir dir;
    std::unique_ptr<TdsServer> server;
};

// Each statement as SQL Server answers it in a case-sensitive database and in the default one.
TEST_F(SqlServerCollation, NamesInAnotherCaseAreUnknownOnlyInACaseSensitiveDatabase) {
    struct Case {
        const char* sql;
        long sensitive;       // the native error in a case-sensitive database (0: it runs)
        const char* named;    // the name its message quotes
        long insensitive;     // in the default collation's
    } cases[] = {
        {"SELECT IdCliente, NombreFiscal, Año FROM Cliente WHERE IdCliente = 1", 0, "", 0},
        {"SELECT c.IdCliente FROM dbo.Cliente c WHERE c.NombreFiscal = 'Uno'", 0, "", 0},
        {"SELECT IdCliente AS idcliente FROM Cliente", 0, "", 0}, // an alias of its own spelling
        {"SELECT IdCliente FROM VT_Clientes", 0, "", 0},
        {"UPDATE Cliente SET NombreFiscal = 'uno' WHERE IdCliente = 1", 0, "", 0},
        {"SELECT IdCliente FROM CLIENTE", 208, "Invalid object name 'CLIENTE'.", 0},
        {"SELECT IdCliente FROM dbo.cliente", 208, "Invalid object name 'dbo.cliente'.", 0},
        {"SELECT IdCliente FROM vt_clientes", 208, "Invalid object name 'vt_clientes'.", 0},
        {"UPDATE CLIENTE SET NombreFiscal = 'x' WHERE 1 = 0", 208, "Invalid object name 'CLIENTE'.", 0},
        {"SELECT IDCLIENTE FROM Cliente", 207, "Invalid column name 'IDCLIENTE'.", 0},
        {"SELECT IdCliente FROM Cliente WHERE nombrefiscal = 'Uno'", 207, "Invalid column name 'nombrefiscal'.", 0},
        {"SELECT año FROM Cliente", 207, "Invalid column name 'año'.", 0},
        {"SELECT cliente.IdCliente FROM Cliente", 4104,
         "The multi-part identifier \"cliente.IdCliente\" could not be bound.", 0},
    };
    for (const bool caseSensitive : {true, false}) {
        SCOPED_TRACE(caseSensitive ? "Latin1_General_CS_AS" : "SQL_Latin1_General_CP1_CI_AS");
        auto c = open(caseSensitive);
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
        for (const auto& k : cases) {
            const auto [native, text] = outcome(*c, k.sql);
            const long expected = caseSensitive ? k.sensitive : k.insensitive;
            EXPECT_EQ(native, expected) << k.sql << ": " << text;
            if (caseSensitive && k.sensitive != 0) {
                EXPECT_NE(text.find(k.named), std::string::npos) << k.sql << ": " << text;
            }
        }
        // The refused statements changed nothing; the connection goes on.
        long n = 0;
        auto rs = c->execute("SELECT NombreFiscal FROM Cliente WHERE IdCliente = 1", n);
        ASSERT_TRUE(rs && !rs->eof());
        EXPECT_EQ(rs->field("NombreFiscal").value().toString(), "uno");
        c->close();
    }
}

// The viewer's statements as the program writes them, on the demo company: the list of discrepancies and a
// voucher's lines name the detail view and its columns in other cases than the view spells them
// (VT_DETALLEIVAPROFORMA with año, mes, dia, IdComprobante, Id). On the default collation both run; on a
// case-sensitive one each is refused, naming a name it writes in another case.
class ViewerStatementsByCollation : public ocnp::testing::ViewerDatabase {};

TEST_F(ViewerStatementsByCollation, RunOnlyWhereCaseIsIgnored) {
    OCNP_TDS_TEST_SERVER_ONLY("a server of each collation over the demo company built as a file");
    struct Case {
        std::string sql;
        std::set<std::string> mixedCase; // the names it writes in another case than the view's
    } cases[] = {
        {viewer::discrepancyStatement({}, 0.0f), {"Dia", "Mes", "Año", "VT_DETALLEivaproforma", "idcomprobante"}},
        {viewer::detailStatement("FP", "000100000001A"), {"IDCOMPROBANTE", "id"}},
    };
    for (const bool caseSensitive : {false, true}) {
        SCOPED_TRACE(caseSensitive ? "Latin1_General_CS_AS" : "SQL_Latin1_General_CP1_CI_AS");
        TdsServer server(dir.str(), {"EMPRESA:EMPRESA"},
                         caseSensitive ? std::vector<std::string>{"--case-sensitive"} : std::vector<std::string>{});
        OCNP_NEEDS_SERVER(server, TdsServer::required());
        auto c = Connection::create();
        c->open(server.connectionString("EMPRESA", "EMPRESA", "EMPRESA"));
        for (const auto& k : cases) {
            long n = 0;
            try {
                auto rs = c->execute(k.sql, n);
                EXPECT_FALSE(caseSensitive) << "runs on a case-sensitive database: " << k.sql;
                ASSERT_TRUE(rs);
                EXPECT_FALSE(rs->eof()) << k.sql;
            } catch (const DbException& e) {
                ASSERT_TRUE(caseSensitive) << e.what() << "\n" << k.sql;
                ASSERT_FALSE(c->errors().empty());
                const auto& r = c->errors()[0];
                const std::string& said = r.engineText; // the server's own words
                EXPECT_TRUE(r.nativeError == 207 || r.nativeError == 208) << said;
                const auto open = said.find('\''), close = said.rfind('\'');
                ASSERT_TRUE(open != std::string::npos && close > open) << said;
                const std::string named = said.substr(open + 1, close - open - 1);
                EXPECT_EQ(k.mixedCase.count(named), 1u) << said << "\n" << k.sql;
            }
        }
    }
}

} // namespace
} // namespace ocnp::data

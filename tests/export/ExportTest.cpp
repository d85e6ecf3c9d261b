// The purchase-order export on small branch databases: which orders, file names, lines byte for byte,
// replaced files, folders, and what an error leaves behind.
#include "export/Export.h"
#include "export/OrderFiles.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Process.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/DemoFixture.h"
#include "support/BranchFolders.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace ocnp;
using namespace ocnp::exportjob;
using ocnp::testing::execSql;
using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const DateTime kNow = DateTime::fromCivilOrThrow(2026, 12, 8, 9, 0, 0);

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

// One log of what reaches the disk and the operator, in the order it happens (writes come from the
// writer thread).
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Position of the first event that starts with `prefix`, or -1.
    long first(const std::string& prefix) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    long last(const std::string& prefix) {
        for (size_t i = events.size(); i-- > 0;)
            if (events[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
    long count(const std::string& prefix) {
        long n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

// The disk as it is, with every write and flush logged.
class RecordingFiles : public ExportFiles {
public:
    explicit RecordingFiles(EventLog& log) : log_(log) { setExportFiles(this); }
    ~RecordingFiles() override { setExportFiles(nullptr); }
    void writeOrder(const std::string& folder, const std::string& name, std::string_view bytes) override {
        disk_.writeOrder(folder, name, bytes);
        log_.add("write " + fs::path(folder).filename().string() + " " + name);
    }
    void flushFolders(const std::vector<std::string>& folders) override {
        disk_.flushFolders(folders);
        std::string e = "flush";
        for (const auto& f : folders)
            e += " " + fs::path(f).filename().string();
        log_.add(e);
    }

private:
    EventLog& log_;
    DiskExportFiles disk_;
};

class LoggingOperator : public ScriptedOperator {
public:
    explicit LoggingOperator(EventLog& log) : log_(log) {}
    int messageBox(const std::string& text, int style, const std::string& title) override {
        log_.add("message " + title);
        return ScriptedOperator::messageBox(text, style, title);
    }

private:
    EventLog& log_;
};

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClock(&manual);
        Regional r;
        r.decimalSep = ',';
        r.groupSep = '.';
        Regional::set(r);
        demo::DemoOptions o;
        o.today = kNow.date();
        ocnp::testing::startOnDemoDatabases(data.str(), o);
        ocnp::testing::keepBranchFoldersIn(data.path(), drive.path());
        branch("VADIREV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0001000000010', '211010186', '2026-12-07 00:00:00'),
 ('OC', '0001000000002', '211010186', '2026-11-28 15:00:00'),
 ('OC', '0001000000003', '211010186', '2026-11-27 23:59:59'),
 ('OC', '0001000000004', '999999999', '2026-12-07 00:00:00'),
 ('FC', '0001000000005', '211010186', '2026-12-07 00:00:00');
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0001000000010', 1, 'ART-1', 'UN', 12),
 ('OC', '0001000000010', 2, 'ART 2  ', NULL, 2.5),
 ('OC', '0001000000010', 3, 'CAÑO', 'MT', 0.125),
 ('OC', '0001000000002', 1, 'ART-9', 'KG', NULL),
 ('OC', '0001000000003', 1, 'VIEJO', 'UN', 1),
 ('OC', '0001000000004', 1, 'OTRA CUENTA', 'UN', 1),
 ('FC', '0001000000005', 1, 'OTRO TIPO', 'UN', 1);
)");
        branch("DOROVAV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES ('OC', '0002000000001', '211010186', '2026-12-01 08:00:00');
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0002000000001', 1, 'X', 'UN', 1000000);
)");
        auto& db = ocnp::testing::openEmbeddedCompany("EMPRESA", false);
        ASSERT_TRUE(db.isOpen());
    }
    void TearDown() override {
        data::resetDataAccess();
        setClock(nullptr);
        Regional::reset();
    }

    // Replaces a branch database by one holding only the given rows.
    void branch(const std::string& name, const std::string& rows) {
        fs::remove(data.file(name + ".db"));
        execSql(data.file(name + ".db"), demo::branchSchemaSql() + rows);
    }

    fs::path folder1() const { return drive.path() / "OC_DIDUV"; }
    fs::path folder2() const { return drive.path() / "OC_RERARARA"; }

    TempDir data;
    TempDir drive;
    ScopedEnv dataDir{"OCNP_DATA_DIR", data.str()};
    ScopedEnv driveC{"OCNP_DRIVE_C", drive.str()};
    ManualClock manual{kNow};
    ScriptedOperator op;
};

TEST_F(ExportTest, StatementIsWrittenAsTheSuiteWritesIt) {
    EXPECT_EQ(exportStatement("[SRV1]", "VADIREV", DateTime::fromCivilOrThrow(2026, 11, 28)),
              "select a.fecha, a.tc, a.idcomprobante,  B.IDARTICULO, B.IDUNIDAD, B.CANTIDAD from "
              "[SRV1].[VADIREV].[dbo].[C_MV_CPTE] A INNER JOIN  [SRV1].[VADIREV].[dbo].[C_MV_CPTEINSUMOS] B ON A.TC "
              "= B.TC AND A.IDCOMPROBANTE = B.IDCOMPROBANTE WHERE A.TC = 'OC' AND  A.CUENTA = '211010186' AND "
              "A.FECHA >= '28/11/2026' ORDER BY IDCOMPROBANTE");
}

TEST(ExportLinkedServer, OnlyNamesAreAccepted) {
    const struct {
        const char* value;
        std::optional<std::string> name;
    } cases[] = {
        {"[DIDUV]", "[DIDUV]"},
        {" [SRV01\\SUC 1] ", "[SRV01\\SUC 1]"},
        {"[A]]B]", "[A]]B]"},
        {"DIDUV", "[DIDUV]"},
        {"Srv_2$#@", "[Srv_2$#@]"},
        {"", ""},
        {"   ", ""},
        // Anything else would change the statement.
        {"DIDUV].[x", std::nullopt},
        {"[DIDUV]].[VADIREV]", "[DIDUV]].[VADIREV]"}, // one name, its bracket written twice
        {"[DIDUV].[VADIREV]", std::nullopt},
        {"[A]B]", std::nullopt},
        {"[]", std::nullopt},
        {"[DIDUV", std::nullopt},
        {"SRV01\\SUC", std::nullopt},
        {"1SRV", std::nullopt},
        {"SRV;DROP TABLE X", std::nullopt},
        {"SRV--", std::nullopt},
        {"[SRV\r\n]", std::nullopt},
        {"DIDUV.VADIREV", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linkedServerName(c.value), c.name) << c.value;
    EXPECT_FALSE(linkedServerName(std::string(129, 'S')));
    EXPECT_EQ(linkedServerName(std::string(128, 'S')), "[" + std::string(128, 'S') + "]");
}

TEST_F(ExportTest, LinkedServersFromTheSettingsFile) {
    // An empty value reads the branch database on the company's own server.
    EXPECT_NE(
        exportStatement("", "VADIREV", DateTime::fromCivilOrThrow(2026, 11, 28))
            .find(" from [VADIREV].[dbo].[C_MV_CPTE] A INNER JOIN  [VADIREV].[dbo].[C_MV_CPTEINSUMOS] B ON "),
        std::string::npos);
    std::ofstream(data.file("ZO000zi.INI"), std::ios::binary)
        << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive.path())
        << "ServidorSucursal1=\r\nServidorSucursal2=RERARARA\r\n";
    int unloads = 0;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; });
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(filesIn(folder1()).size(), 2u);
    EXPECT_EQ(filesIn(folder2()).size(), 1u);

    // A value that is no name stops the export before anything is done.
    fs::remove_all(folder1());
    fs::remove_all(folder2());
    op.asked.clear();
    std::ofstream(data.file("ZO000zi.INI"), std::ios::binary)
        << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive.path()) << "ServidorSucursal2=[RERARARA].[DOROVAV].[dbo].[C_MV_CPTE] A; DELETE FROM X; "
           "--\r\n";
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; });
        FAIL() << "the export must stop";
    } catch (const RaisedError& e) {
        EXPECT_NE(e.description().find(
                      "El servidor vinculado ServidorSucursal2 de ZO000zi.INI no es un nombre valido"),
                  std::string::npos)
            << e.description();
    }
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(fs::exists(folder1()));
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(ExportTest, FileNamesAndLines) {
    EXPECT_EQ(exportFileName("0001000000010", DateTime::fromCivilOrThrow(2026, 2, 3)), "OC_0001000000010_03_02_2026.txt");
    EXPECT_EQ(exportFileName("../x/y", DateTime::fromCivilOrThrow(2026, 2, 3)), "OC_.._x_y_03_02_2026.txt");
    // Windows-1252 bytes and CR LF; text that is plain ASCII goes through as it is.
    struct Case {
        Variant art, unit, qty;
        const char* line;
    } cases[] = {
        {Variant("A1"), Variant("UN"), Variant(Currency::fromRaw(25000)), "A1,UN,2.5\r\n"},
        {Variant("A 2  "), Variant::null(), Variant(3.0), "A 2  ,,3\r\n"},
        {Variant::null(), Variant("KG"), Variant::null(), ",KG,NULL\r\n"},
        {Variant("A"), Variant("B"), Variant(static_cast<long long>(-1000000)), "A,B,-1000000\r\n"},
        {Variant("CAÑO €"), Variant("m²"), Variant(0.125), "CA\xD1O \x80,m\xB2,0.125\r\n"},
        {Variant(static_cast<long long>(42)), Variant(""), Variant("7,5"), "42,,7,5\r\n"},
    };
    std::string bytes = "previo|";
    for (const auto& c : cases) {
        bytes.resize(7);
        appendExportLine(bytes, c.art, c.unit, c.qty);
        EXPECT_EQ(bytes, std::string("previo|") + c.line);
    }
}

TEST_F(ExportTest, ExportsTheLastTenDaysOfTheAccountIntoOneFilePerOrder) {
    int unloads = 0;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; });
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(filesIn(folder1()),
              (std::set<std::string>{"OC_0001000000010_07_12_2026.txt", "OC_0001000000002_28_11_2026.txt"}));
    // Windows-1252, CR LF, the lines in the order read, quantity with a point whatever the region.
    EXPECT_EQ(readFile(folder1() / "OC_0001000000010_07_12_2026.txt"),
              "ART-1,UN,12\r\nART 2  ,,2.5\r\nCA\xD1O,MT,0.125\r\n");
    EXPECT_EQ(readFile(folder1() / "OC_0001000000002_28_11_2026.txt"), "ART-9,KG,NULL\r\n");
    EXPECT_EQ(filesIn(folder2()), (std::set<std::string>{"OC_0002000000001_01_12_2026.txt"}));
    EXPECT_EQ(readFile(folder2() / "OC_0002000000001_01_12_2026.txt"), "X,UN,1000000\r\n");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].title, "PROCESO FINALIZADO  ");
    EXPECT_EQ(op.asked[0].style, kInformation);
    EXPECT_EQ(op.asked[0].text,
              "REVISE LAS CARPETAS \r\n\r\n" + folder1().string() + "\r\n" + folder2().string() + "\r\n\r\n");
}

TEST_F(ExportTest, ARunReplacesFilesAndKeepsOlderOnes) {
    fs::create_directories(folder1());
    std::ofstream(folder1() / "OC_0001000000010_07_12_2026.txt", std::ios::binary) << "viejo contenido mas largo que el nuevo\r\n";
    std::ofstream(folder1() / "OC_0000000000001_01_01_2026.txt", std::ios::binary) << "de otro dia\r\n";
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
    EXPECT_EQ(readFile(folder1() / "OC_0001000000010_07_12_2026.txt"),
              "ART-1,UN,12\r\nART 2  ,,2.5\r\nCA\xD1O,MT,0.125\r\n");
    EXPECT_EQ(readFile(folder1() / "OC_0000000000001_01_01_2026.txt"), "de otro dia\r\n");
}

TEST_F(ExportTest, BranchWithoutOrdersWritesNothingButTheMessageStillShows) {
    branch("DOROVAV", "");
    int unloads = 0;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; });
    EXPECT_EQ(unloads, 1);
    EXPECT_TRUE(fs::is_directory(folder2()));
    EXPECT_TRUE(filesIn(folder2()).empty());
}

TEST_F(ExportTest, MissingBranchDatabaseStopsAfterTheFirstBranch) {
    fs::remove(data.file("DOROVAV.db"));
    int unloads = 0;
    EXPECT_THROW(CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; }), RaisedError);
    EXPECT_EQ(unloads, 0);
    EXPECT_EQ(filesIn(folder1()).size(), 2u) << "the first branch's files stay";
    for (const auto& a : op.asked) EXPECT_NE(a.title, "PROCESO FINALIZADO  ");
    EXPECT_FALSE(fs::exists(data.file("DOROVAV.db"))) << "nothing is created by the attempt";
}

TEST_F(ExportTest, FolderThatCannotBeCreatedStopsWithAClearMessage) {
    std::ofstream(drive.path() / "OC_DIDUV") << "un archivo donde iria la carpeta";
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
        FAIL() << "the export must stop";
    } catch (const RaisedError& e) {
        // Spanish for the operator; the system's own words only in the error log.
        EXPECT_EQ(e.description(),
                  "No se pudo crear la carpeta " + folder1().string() + ": no es una carpeta");
    }
    const std::string log = readFile(data.file("QDERR.LOG"));
    EXPECT_NE(log.find("No se pudo crear la carpeta " + folder1().string() + ": "), std::string::npos) << log;
    EXPECT_EQ(log.find("no es una carpeta"), std::string::npos) << log;
}

TEST_F(ExportTest, AFileThatCannotBeWrittenStopsTheExportAndLeavesNoPartialFile) {
    execSql(data.file("VADIREV.db"),
            "INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES ('OC', '0001000000011', "
            "'211010186', '2026-12-06 00:00:00');"
            "INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES "
            "('OC', '0001000000011', 1, 'BIEN', 'UN', 1);");
    // Something in the way of the third order's file (orders are written in voucher order).
    fs::create_directories(folder1() / ".OC_0001000000011_06_12_2026.txt.part");
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
        FAIL() << "the export must stop";
    } catch (const RaisedError& e) {
        EXPECT_NE(e.description().find("No se pudo escribir el archivo"), std::string::npos) << e.description();
    }
    auto names = filesIn(folder1());
    EXPECT_TRUE(names.count("OC_0001000000002_28_11_2026.txt")) << "completed files stay";
    EXPECT_TRUE(names.count("OC_0001000000010_07_12_2026.txt"));
    EXPECT_FALSE(names.count("OC_0001000000011_06_12_2026.txt")) << "no half-written order";
    EXPECT_FALSE(fs::exists(folder2())) << "the second branch is not reached";
}

#ifdef _WIN32
// A folder the export creates is read-only and hidden, yet takes the orders' files (Windows does not
// apply the read-only attribute to a folder's contents); a folder that was already there is left as it is.
TEST_F(ExportTest, NewBranchFoldersAreReadOnlyAndHidden) {
    fs::create_directories(folder2());
    const DWORD before = GetFileAttributesW(folder2().wstring().c_str());
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});

    const DWORD created = GetFileAttributesW(folder1().wstring().c_str());
    ASSERT_NE(created, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(created & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(created & FILE_ATTRIBUTE_HIDDEN) << std::hex << created;
    // Wine keeps the hidden attribute of a folder but ignores its read-only one.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        EXPECT_TRUE(created & FILE_ATTRIBUTE_READONLY) << std::hex << created;
    EXPECT_EQ(filesIn(folder1()).size(), 2u);
    EXPECT_EQ(GetFileAttributesW(folder2().wstring().c_str()), before);
    EXPECT_EQ(filesIn(folder2()).size(), 1u);

    // A second run writes into the read-only folder again.
    fs::remove(folder1() / "OC_0001000000002_28_11_2026.txt");
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
    EXPECT_EQ(filesIn(folder1()).size(), 2u);
    // Attributes off again, so that the temporary folder can be removed.
    SetFileAttributesW(folder1().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

} // namespace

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

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <sqlite3.h>

using namespace ocnp;
using namespace ocnp::exportjob;
using ocnp::testing::execSql;
using ocnp::testing::replaceBranch;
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
    StagedOrder stage(const std::string& folder, const std::string& name, std::string_view bytes) override {
        return disk_.stage(folder, name, bytes);
    }
    // An order is written, for a reader of the folder, when it takes its name.
    void publish(StagedOrder& order) override {
        disk_.publish(order);
        log_.add("write " + fs::path(order.folder).filename().string() + " " + order.name);
    }
    void discard(StagedOrder& order) noexcept override { disk_.discard(order); }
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
    int errorDialog(const ErrorInfo& err, int style, const std::string& title) override {
        log_.add("error " + title);
        return ScriptedOperator::errorDialog(err, style, title);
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
        replaceBranch(data.path(), "VADIREV", R"(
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
        replaceBranch(data.path(), "DOROVAV", R"(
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
                      "El servidor vinculado ServidorSucursal2 de ZO000zi.INI no es un nombre válido"),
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
    replaceBranch(data.path(), "DOROVAV", "");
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
    // Something in the way of the third order's file (orders are written in voucher order): a folder of
    // that name, which no file can replace.
    fs::create_directories(folder1() / "OC_0001000000011_06_12_2026.txt");
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
        FAIL() << "the export must stop";
    } catch (const RaisedError& e) {
        EXPECT_NE(e.description().find("No se pudo escribir el archivo"), std::string::npos) << e.description();
    }
    auto names = filesIn(folder1());
    EXPECT_TRUE(names.count("OC_0001000000002_28_11_2026.txt")) << "completed files stay";
    EXPECT_TRUE(names.count("OC_0001000000010_07_12_2026.txt"));
    EXPECT_TRUE(fs::is_directory(folder1() / "OC_0001000000011_06_12_2026.txt")) << "nothing replaced it";
    EXPECT_EQ(names.size(), 3u) << "no half-written order and no temporary file left";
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
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        EXPECT_TRUE(created & FILE_ATTRIBUTE_READONLY) << std::hex << created;
    }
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

TEST_F(ExportTest, TheFilesAreOnDiskBeforeTheClosingMessage) {
    EventLog log;
    RecordingFiles files(log);
    LoggingOperator logging(log);
    std::vector<BranchResult> branches;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { log.add("unload"); },
                        [&](const BranchResult& b) {
                            branches.push_back(b);
                            log.add("branch " + fs::path(b.folder).filename().string());
                        });
    const auto& e = log.events;
    ASSERT_EQ(e.size(), 8u) << ::testing::PrintToString(e);
    // Each branch: its files, then its line; the second branch only after the first's files are written.
    // Then one flush of both folders, and only then the closing message.
    EXPECT_EQ(log.count("write OC_DIDUV "), 2);
    EXPECT_LT(log.last("write OC_DIDUV "), log.first("branch OC_DIDUV"));
    EXPECT_LT(log.first("branch OC_DIDUV"), log.first("write OC_RERARARA "));
    EXPECT_LT(log.last("write OC_RERARARA "), log.first("branch OC_RERARARA"));
    EXPECT_EQ(e[5], "flush OC_DIDUV OC_RERARARA");
    EXPECT_EQ(e[6], "message PROCESO FINALIZADO  ");
    EXPECT_EQ(e[7], "unload");
    // Orders are written in the order read.
    EXPECT_EQ(e[0], "write OC_DIDUV OC_0001000000002_28_11_2026.txt");
    EXPECT_EQ(e[1], "write OC_DIDUV OC_0001000000010_07_12_2026.txt");

    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].folder, folder1().string());
    EXPECT_EQ(branches[0].files, 2);
    EXPECT_EQ(branches[0].lines, 4);
    EXPECT_EQ(branches[1].files, 1);
    EXPECT_EQ(branches[1].lines, 1);
    BranchResult shown{"/x/OC_DIDUV", 20000, 100000, 0.4149};
    EXPECT_EQ(branchSummary(shown), "/x/OC_DIDUV: 20000 archivos, 100000 líneas, 0.41 s");
}

// A branch more is a row more in the branch table: its keys are read from the settings file, its database
// is read while the branch before it is written, its folder gets its orders and the closing message names
// it; its linked server is checked like the others'.
TEST_F(ExportTest, AThirdBranchIsOneRowMore) {
    replaceBranch(data.path(), "TERCERA", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0003000000001', '211010186', '2026-12-02 00:00:00'),
 ('OC', '0003000000002', '211010186', '2026-12-03 00:00:00');
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0003000000001', 1, 'TRES', 'UN', 3), ('OC', '0003000000001', 2, 'CUATRO', 'KG', 4),
 ('OC', '0003000000002', 1, 'CINCO', 'UN', 5);
)");
    std::vector<BranchKeys> table(branchTable().begin(), branchTable().end());
    table.push_back({{"CarpetaSucursal3", "C:\\OC_TERCERA"}, {"ServidorSucursal3", "[TERCERA]"}, "TERCERA"});
    const fs::path folder3 = drive.path() / "Tercera sucursal";
    std::ofstream(data.file("ZO000zi.INI"), std::ios::binary)
        << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive.path())
        << "CarpetaSucursal3=" << folder3.string() << "\r\n";

    EventLog log;
    RecordingFiles files(log);
    LoggingOperator logging(log);
    std::vector<BranchResult> branches;
    int unloads = 0;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; },
                        [&](const BranchResult& b) {
                            branches.push_back(b);
                            log.add("branch " + fs::path(b.folder).filename().string());
                        },
                        table);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(filesIn(folder1()).size(), 2u);
    EXPECT_EQ(filesIn(folder2()), (std::set<std::string>{"OC_0002000000001_01_12_2026.txt"}));
    EXPECT_EQ(filesIn(folder3),
              (std::set<std::string>{"OC_0003000000001_02_12_2026.txt", "OC_0003000000002_03_12_2026.txt"}));
    EXPECT_EQ(readFile(folder3 / "OC_0003000000001_02_12_2026.txt"), "TRES,UN,3\r\nCUATRO,KG,4\r\n");
    EXPECT_FALSE(fs::exists(drive.path() / "OC_TERCERA")) << "the settings file's folder, not the default";

    // One branch after another, the third's files only once the second is done; one flush of the three
    // folders, then the closing message with the three of them.
    ASSERT_EQ(branches.size(), 3u);
    EXPECT_EQ(branches[2].folder, folder3.string());
    EXPECT_EQ(branches[2].files, 2);
    EXPECT_EQ(branches[2].lines, 3);
    EXPECT_LT(log.last("write OC_RERARARA "), log.first("branch OC_RERARARA"));
    EXPECT_LT(log.first("branch OC_RERARARA"), log.first("write Tercera sucursal "));
    EXPECT_LT(log.last("write Tercera sucursal "), log.first("branch Tercera sucursal"));
    EXPECT_EQ(log.count("flush OC_DIDUV OC_RERARARA Tercera sucursal"), 1) << ::testing::PrintToString(log.events);
    ASSERT_EQ(logging.asked.size(), 1u);
    EXPECT_EQ(logging.asked[0].text, "REVISE LAS CARPETAS \r\n\r\n" + folder1().string() + "\r\n" +
                                         folder2().string() + "\r\n" + folder3.string() + "\r\n\r\n");

    // Its linked server is refused, by its own key, before anything is done.
    fs::remove_all(folder1());
    std::ofstream(data.file("ZO000zi.INI"), std::ios::binary)
        << "[Exportacion]\r\n" << ocnp::testing::branchFolderKeys(drive.path())
        << "ServidorSucursal3=TERCERA;--\r\n";
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { ++unloads; }, {}, table);
        FAIL() << "the export must stop";
    } catch (const RaisedError& e) {
        EXPECT_NE(e.description().find("El servidor vinculado ServidorSucursal3 de ZO000zi.INI"), std::string::npos)
            << e.description();
    }
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(fs::exists(folder1()));
}

TEST_F(ExportTest, AFailureInTheSecondBranchIsRaisedOnlyOnceTheFirstFolderIsOnDisk) {
    fs::remove(data.file("DOROVAV.db"));
    EventLog log;
    RecordingFiles files(log);
    LoggingOperator logging(log);
    int branches = 0;
    try {
        CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {}, [&](const BranchResult&) { ++branches; });
        FAIL() << "the export must stop";
    } catch (const RaisedError&) {
        log.add("raised");
    }
    EXPECT_EQ(branches, 1);
    EXPECT_EQ(log.count("write OC_DIDUV "), 2);
    EXPECT_EQ(log.count("write OC_RERARARA "), 0);
    EXPECT_LT(log.first("flush OC_DIDUV OC_RERARARA"), log.first("raised")) << "what was written is on disk";
    EXPECT_EQ(log.count("message PROCESO FINALIZADO"), 0);
    // The second statement is read while the first folder's files are written, but its error reaches the
    // operator and the error log once, and only after the first folder is complete.
    EXPECT_EQ(log.count("message "), 0) << ::testing::PrintToString(log.events);
    EXPECT_EQ(log.count("error "), 1) << ::testing::PrintToString(log.events);
    EXPECT_LT(log.last("write OC_DIDUV "), log.first("error ")) << ::testing::PrintToString(log.events);
}

// Both ways the disk takes an order file (made without a name and linked in, or under a temporary name
// renamed when complete): a new file, a file of an earlier run replaced, and a name no file can take.
TEST(DiskExportFiles, WritesReplacesAndLeavesNothingBehindAFailure) {
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "made without a name" : "temporary name");
        TempDir dir;
        const std::string folder = dir.str();
        DiskExportFiles disk(anonymous);
        disk.writeOrder(folder, "OC_1.txt", "A,UN,1\r\n");
        std::ofstream(dir.path() / "OC_2.txt", std::ios::binary) << "contenido anterior, mas largo\r\n";
        disk.writeOrder(folder, "OC_2.txt", "B,UN,2\r\n");
        fs::create_directories(dir.path() / "OC_3.txt");
        try {
            disk.writeOrder(folder, "OC_3.txt", "C,UN,3\r\n");
            ADD_FAILURE() << "a folder in the way must stop the write";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.number(), 75);
            EXPECT_NE(e.description().find("OC_3.txt"), std::string::npos) << e.description();
        }
        disk.folderDone(folder);
        EXPECT_EQ(readFile(dir.path() / "OC_1.txt"), "A,UN,1\r\n");
        EXPECT_EQ(readFile(dir.path() / "OC_2.txt"), "B,UN,2\r\n");
        EXPECT_TRUE(fs::is_directory(dir.path() / "OC_3.txt"));
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"OC_1.txt", "OC_2.txt", "OC_3.txt"}));
        disk.flushFolders({folder});
    }
}

// Writers side by side: orders take their names in the order given, and after a failure (in the writing
// or in the naming) what was given before is named, nothing after, and the failure reaches the reader.
#ifndef _WIN32
// An order exported again unchanged keeps its file (the same file, with the time of the new export):
// replacing it would cost the file system far more than the write. A changed order, a file with other
// names, or one the program may not touch is replaced as before.
TEST(DiskExportFiles, AnOrderExportedAgainUnchangedKeepsItsFile) {
    TempDir dir;
    const std::string folder = dir.str();
    const fs::path same = dir.path() / "OC_1.txt", changed = dir.path() / "OC_2.txt",
                   linked = dir.path() / "OC_3.txt";
    std::ofstream(same, std::ios::binary) << "A,UN,1\r\n";
    std::ofstream(changed, std::ios::binary) << "B,UN,2\r\n";
    std::ofstream(linked, std::ios::binary) << "C,UN,3\r\n";
    fs::create_hard_link(linked, dir.path() / "otro nombre");
    const auto yesterday = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& p : {same, changed, linked})
        fs::last_write_time(p, yesterday);
    struct stat before {};
    ASSERT_EQ(::stat(same.c_str(), &before), 0);

    DiskExportFiles disk;
    disk.writeOrder(folder, "OC_1.txt", "A,UN,1\r\n");
    disk.writeOrder(folder, "OC_2.txt", "B,UN,2.5\r\n");
    disk.writeOrder(folder, "OC_3.txt", "C,UN,3\r\n");
    disk.folderDone(folder);

    struct stat after {};
    ASSERT_EQ(::stat(same.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
    EXPECT_GT(fs::last_write_time(same), yesterday + std::chrono::hours(1)) << "with the time of this export";
    EXPECT_EQ(readFile(same), "A,UN,1\r\n");
    EXPECT_EQ(readFile(changed), "B,UN,2.5\r\n");
    EXPECT_EQ(readFile(linked), "C,UN,3\r\n");
    EXPECT_EQ(fs::hard_link_count(linked), 1u) << "a file with other names is replaced, not shared";
    EXPECT_EQ(readFile(dir.path() / "otro nombre"), "C,UN,3\r\n");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"OC_1.txt", "OC_2.txt", "OC_3.txt", "otro nombre"}));
}
#endif

// --- what the folder may hold, and two exports at once ---------------------------------------------

#ifndef _WIN32
// Nothing planted in the folder makes the export write elsewhere: a link where an earlier version put its
// temporary file, where the order's own name is, or at the temporary name drawn (the next one is taken),
// on both ways of writing.
TEST(DiskExportFiles, APlantedLinkIsNeverFollowed) {
    const struct {
        const char* planted;
        bool atDrawnName;
    } cases[] = {{".OC_1.txt.part", false}, {"OC_1.txt", false}, {".ocnp-planted.tmp", true}};
    for (bool anonymous : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(anonymous ? "made without a name, " : "temporary name, ") + c.planted);
            TempDir dir, elsewhere;
            const fs::path target = elsewhere.path() / "ajeno.txt";
            std::ofstream(target, std::ios::binary) << "no es de la exportacion\n";
            fs::create_symlink(target, dir.path() / c.planted);
            DiskExportFiles disk(anonymous);
            std::vector<std::string> names{".ocnp-planted.tmp", ".ocnp-otro.tmp"};
            if (c.atDrawnName)
                disk.setTemporaryNames([&] {
                    std::string n = names.front();
                    names.erase(names.begin());
                    return n;
                });
            std::ofstream(dir.path() / "OC_1.txt", std::ios::binary | std::ios::app); // a file to replace
            disk.writeOrder(dir.str(), "OC_1.txt", "A,UN,1\r\n");
            disk.folderDone(dir.str());
            EXPECT_EQ(readFile(target), "no es de la exportacion\n") << "the link's target is untouched";
            EXPECT_FALSE(fs::is_symlink(dir.path() / "OC_1.txt"));
            EXPECT_EQ(readFile(dir.path() / "OC_1.txt"), "A,UN,1\r\n");
            if (std::string(c.planted) != "OC_1.txt") {
                EXPECT_TRUE(fs::is_symlink(dir.path() / c.planted)) << "what was planted stays as it was";
            }
        }
    }
}
#endif

// A name as long as the folder takes (255 bytes on the usual file systems) is written and replaced like
// any other: the temporary name never grows with it.
TEST(DiskExportFiles, ANameAsLongAsTheFolderTakesIsReplaced) {
    for (bool anonymous : {true, false}) {
        for (size_t length : {250u, 255u}) {
            SCOPED_TRACE(std::to_string(length) + (anonymous ? " made without a name" : " temporary name"));
            TempDir dir;
            const std::string name = "OC_" + std::string(length - 18, '7') + "_01_12_2026.txt";
            ASSERT_EQ(name.size(), length);
            DiskExportFiles disk(anonymous);
            disk.writeOrder(dir.str(), name, "A,UN,1\r\n");
            disk.writeOrder(dir.str(), name, "A,UN,2\r\n");
            disk.folderDone(dir.str());
            EXPECT_EQ(readFile(dir.path() / name), "A,UN,2\r\n");
            EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{name}));
        }
    }
}

// Two workstations exporting into one share at the same time: both end well, and the folder holds each
// order once, complete (one run's version or the other's), and nothing else.
TEST(DiskExportFiles, TwoExportsAtOnceIntoOneFolderBothEndWell) {
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "made without a name" : "temporary name");
        TempDir dir;
        constexpr int kOrders = 200;
        auto content = [](int run, int round, int order) {
            return "ART-" + std::to_string(order) + ",UN," + std::to_string(run * 1000 + round) + "\r\n";
        };
        std::string failures[2];
        std::thread runs[2];
        for (int run = 0; run < 2; ++run)
            runs[run] = std::thread([&, run] {
                DiskExportFiles disk(anonymous);
                try {
                    for (int round = 0; round < 3; ++round)
                        for (int i = 0; i < kOrders; ++i)
                            disk.writeOrder(dir.str(), "OC_" + std::to_string(i) + ".txt", content(run, round, i));
                } catch (const RaisedError& e) {
                    failures[run] = e.description();
                }
                disk.folderDone(dir.str());
            });
        for (auto& t : runs) t.join();
        EXPECT_EQ(failures[0], "");
        EXPECT_EQ(failures[1], "");
        const auto names = filesIn(dir.path());
        EXPECT_EQ(names.size(), static_cast<size_t>(kOrders)) << "no temporary file left";
        for (int i = 0; i < kOrders; ++i) {
            const std::string got = readFile(dir.path() / ("OC_" + std::to_string(i) + ".txt"));
            EXPECT_TRUE(got == content(0, 2, i) || got == content(1, 2, i)) << i << ": " << got;
        }
    }
}

// An order exported again unchanged is compared with the file in place before anything is written: the
// daily case writes no file at all, so it ends well even where no byte can be written (a file size limit
// of zero stands for a full disk). A changed order is still written, and fails there.
#ifndef _WIN32
TEST(DiskExportFiles, AnUnchangedOrderWritesNothing) {
    for (bool anonymous : {true, false}) {
        SCOPED_TRACE(anonymous ? "made without a name" : "temporary name");
        TempDir dir;
        {
            DiskExportFiles first(anonymous);
            for (int i = 0; i < 20; ++i)
                first.writeOrder(dir.str(), "OC_" + std::to_string(i) + ".txt", "A,UN," + std::to_string(i) + "\r\n");
            first.folderDone(dir.str());
            EXPECT_EQ(first.filesWritten(), 20u);
        }
        DiskExportFiles again(anonymous);
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit none = before;
        none.rlim_cur = 0;
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
        std::string failure;
        try {
            for (int i = 0; i < 20; ++i)
                again.writeOrder(dir.str(), "OC_" + std::to_string(i) + ".txt", "A,UN," + std::to_string(i) + "\r\n");
        } catch (const RaisedError& e) {
            failure = e.description();
        }
        long changedNumber = 0;
        try {
            again.writeOrder(dir.str(), "OC_0.txt", "A,UN,changed\r\n");
        } catch (const RaisedError& e) {
            changedNumber = e.number();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        again.folderDone(dir.str());
        EXPECT_EQ(failure, "") << "nothing to write, nothing to fail";
        EXPECT_EQ(again.filesWritten(), 0u);
        EXPECT_EQ(again.filesKept(), 20u);
        EXPECT_EQ(changedNumber, 61) << "a changed order is written (and here the disk is full)";
        EXPECT_EQ(readFile(dir.path() / "OC_0.txt"), "A,UN,0\r\n");
        EXPECT_EQ(filesIn(dir.path()).size(), 20u);
    }
}
#endif

// What an earlier run left under our temporary names is cleared; a live export's files (this machine's
// running process, or another workstation's recent ones) and everything else stay.
TEST(DiskExportFiles, LeftoversOfEarlierRunsAreCleared) {
    const std::string mine = temporaryName();
    const std::string host = mine.substr(6, 8);
    const struct {
        std::string name;
        double age;
        bool removed;
    } cases[] = {
        {mine, 0, false},                                        // this process, still running
        {mine.substr(0, 15) + "7ffffff0-00000000abcd.tmp", 0, true}, // this machine, a process that ended
        {".ocnp-0badf00d-1234-00000000abcd.tmp", 60, false},     // another workstation, just now
        {".ocnp-0badf00d-1234-00000000abcd.tmp", 3600, true},    // another workstation, an hour ago
        {".OC_0001_01_12_2026.txt.part", 3600, true},            // an earlier version's, an hour ago
        {".OC_0001_01_12_2026.txt.part", 60, false},             // an earlier version's, running now
        {".ocnp-notas.tmp", 3600, false},                        // not one of our names
        {".ocnp-" + host + "-zz-1.tmp", 3600, false},
        {"OC_0001_01_12_2026.txt", 3600, false},
        {".oculto", 3600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.age));
        EXPECT_EQ(isStaleLeftover(c.name, c.age), c.removed);
    }
    TempDir dir, elsewhere;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& c : cases) {
        if (fs::exists(dir.path() / c.name)) continue;
        std::ofstream(dir.path() / c.name) << "x";
        fs::last_write_time(dir.path() / c.name, now - std::chrono::seconds(static_cast<long>(c.age)));
    }
#ifndef _WIN32
    // A link planted under one of our names is not ours: it stays, and so does what it points to.
    std::ofstream(elsewhere.path() / "ajeno") << "x";
    fs::create_symlink(elsewhere.path() / "ajeno", dir.path() / ".ocnp-0badf00d-1-2.tmp");
#endif
    DiskExportFiles().clearLeftovers(dir.str());
    std::set<std::string> expected;
    for (const auto& c : cases)
        if (!isStaleLeftover(c.name, c.age) && !(c.name == ".ocnp-0badf00d-1234-00000000abcd.tmp" ||
                                                  c.name == ".OC_0001_01_12_2026.txt.part"))
            expected.insert(c.name);
    // The names written twice above hold the first age of each.
    expected.insert(".ocnp-0badf00d-1234-00000000abcd.tmp");
    expected.erase(".OC_0001_01_12_2026.txt.part");
#ifndef _WIN32
    expected.insert(".ocnp-0badf00d-1-2.tmp");
    EXPECT_TRUE(fs::exists(elsewhere.path() / "ajeno"));
#endif
    EXPECT_EQ(filesIn(dir.path()), expected);
}

// The export clears the leftovers of an earlier run from both folders.
TEST_F(ExportTest, AnExportClearsTheLeftoversOfAnEarlierRun) {
    for (const fs::path& f : {folder1(), folder2()}) {
        fs::create_directories(f);
        std::ofstream(f / ".OC_0000000000009_01_11_2026.txt.part") << "cortado";
        fs::last_write_time(f / ".OC_0000000000009_01_11_2026.txt.part",
                            fs::file_time_type::clock::now() - std::chrono::hours(30));
    }
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
    EXPECT_EQ(filesIn(folder1()).size(), 2u);
    EXPECT_EQ(filesIn(folder2()), (std::set<std::string>{"OC_0002000000001_01_12_2026.txt"}));
}

// Ids that differ only in what a file name cannot carry would share one file: the later order takes a
// name of its own ("_2" before ".txt"), no order's lines are lost, and the summary counts the files there
// are.
TEST_F(ExportTest, TwoOrdersThatWouldShareAFileKeepOneEach) {
    replaceBranch(data.path(), "VADIREV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', 'A/B', '211010186', '2026-12-07 00:00:00'),
 ('OC', 'A_B', '211010186', '2026-12-07 00:00:00'),
 ('OC', 'A:B', '211010186', '2026-12-07 00:00:00'),
 ('OC', '..', '211010186', '2026-12-06 00:00:00'),
 ('OC', '_', '211010186', '2026-12-06 00:00:00'),
 ('OC', 'C/D', '211010186', '2026-12-06 00:00:00'),
 ('OC', 'C_D', '211010186', '2026-12-05 00:00:00');
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', 'A/B', 1, 'BARRA', 'UN', 1), ('OC', 'A_B', 1, 'GUION', 'UN', 2), ('OC', 'A:B', 1, 'DOS PUNTOS', 'UN', 3),
 ('OC', '..', 1, 'PUNTOS', 'UN', 4), ('OC', '_', 1, 'SUBRAYADO', 'UN', 5),
 ('OC', 'C/D', 1, 'OTRA FECHA 1', 'UN', 6), ('OC', 'C_D', 1, 'OTRA FECHA 2', 'UN', 7);
)");
    std::vector<BranchResult> branches;
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {}, [&](const BranchResult& b) { branches.push_back(b); });
    const std::set<std::string> names = filesIn(folder1());
    EXPECT_EQ(names, (std::set<std::string>{"OC_A_B_07_12_2026.txt", "OC_A_B_07_12_2026_2.txt",
                                            "OC_A_B_07_12_2026_3.txt", "OC___06_12_2026.txt",
                                            "OC___06_12_2026_2.txt", "OC_C_D_06_12_2026.txt",
                                            "OC_C_D_05_12_2026.txt"}));
    std::multiset<std::string> contents;
    for (const auto& n : names) contents.insert(readFile(folder1() / n));
    EXPECT_EQ(contents, (std::multiset<std::string>{"BARRA,UN,1\r\n", "GUION,UN,2\r\n", "DOS PUNTOS,UN,3\r\n",
                                                    "PUNTOS,UN,4\r\n", "SUBRAYADO,UN,5\r\n",
                                                    "OTRA FECHA 1,UN,6\r\n", "OTRA FECHA 2,UN,7\r\n"}));
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_EQ(branches[0].files, 7);
    EXPECT_EQ(branches[0].lines, 7);
    // The same orders name the same files the next day.
    CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
    EXPECT_EQ(filesIn(folder1()), names);
}

TEST(ExportFileName, ASecondOrderOfTheSameNameTakesTheFirstFreeSuffix) {
    TakenNames taken;
    ASSERT_TRUE(taken.insert("oc_a_07_12_2026.txt"));
    ASSERT_TRUE(taken.insert("oc_a_07_12_2026_2.txt"));
    EXPECT_EQ(distinctFileName("OC_B_07_12_2026.txt", taken), "OC_B_07_12_2026.txt");
    EXPECT_EQ(distinctFileName("OC_A_07_12_2026.txt", taken), "OC_A_07_12_2026_3.txt");
    EXPECT_EQ(distinctFileName("OC_b_07_12_2026.txt", taken), "OC_b_07_12_2026_2.txt")
        << "each name given is taken from then on, case apart, as file systems that ignore it would have it";
    EXPECT_EQ(distinctFileName("OC_A_07_12_2026.txt", taken), "OC_A_07_12_2026_4.txt");
}

// As many names as an export gives: each one is kept as the table grows, and is found again whatever
// its case; a name that only begins like another is a name of its own.
TEST(ExportFileName, EveryNameGivenStaysTakenAsTheNamesGrow) {
    TakenNames taken;
    auto name = [](int i, bool upper) {
        std::string n = std::string(upper ? "OC_A" : "oc_a") + std::to_string(i) + "_07_12_2026.txt";
        return n;
    };
    for (int i = 0; i < 50000; ++i)
        ASSERT_TRUE(taken.insert(name(i, i % 2 == 0))) << i;
    int found = 0;
    for (int i = 0; i < 50000; ++i)
        found += taken.insert(name(i, i % 2 != 0)) ? 0 : 1;
    EXPECT_EQ(found, 50000);
    EXPECT_TRUE(taken.insert("oc_a1_07_12_2026.tx"));
    EXPECT_TRUE(taken.insert(""));
    EXPECT_FALSE(taken.insert(""));
}

// A clock at the test's date whose milliseconds are real: waits show in the branches' seconds.
class RealMilliseconds : public Clock {
public:
    DateTime now() override { return kNow; }
    double secondsSinceMidnight() override { return kNow.secondsOfDay(); }
    int64_t monotonicMs() override { return real_.monotonicMs(); }
    void sleepMs(int ms) override { real_.sleepMs(ms); }

private:
    SystemClock real_;
};

// The second branch's statement, read ahead quietly while the first branch's files are written, waits
// for a lock until the time-out: that is the one wait, its error reaches the operator once, and the first
// branch's seconds are its own.
TEST_F(ExportTest, ASecondBranchThatWaitsForALockWaitsOnceAndIsNotChargedToTheFirst) {
    RealMilliseconds realTime;
    setClock(&realTime);
    ocnp::data::DbPrincipal().gCnn()->commandTimeout = 2;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(data.file("DOROVAV.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EventLog log;
    LoggingOperator logging(log);
    std::vector<BranchResult> branches;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {},
                                     [&](const BranchResult& b) { branches.push_back(b); }),
                 RaisedError);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(log.count("error "), 1) << ::testing::PrintToString(log.events);
    EXPECT_LT(elapsed, 3.5) << "one time-out of 2 s, not two";
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_LT(branches[0].seconds, 0.5) << "the first branch is not charged with the second's wait";
}

// Order files kept in memory: the names given, in order, and how many orders were written and neither
// named nor let go. One order may be made to fail when written or when named, and the naming may stall at
// one order until the test lets it go on.
class MemoryFiles : public ExportFiles {
public:
    MemoryFiles(std::string failStage = {}, std::string failPublish = {}, std::string stallAt = {})
        : failStage_(std::move(failStage)), failPublish_(std::move(failPublish)), stallAt_(std::move(stallAt)) {}
    StagedOrder stage(const std::string& folder, const std::string& name, std::string_view) override {
        if (name == failStage_) throw RaisedError(61, "No se pudo escribir el archivo " + name);
        std::lock_guard lock(mutex_);
        ++open_;
        return StagedOrder{folder, name, -1, {}};
    }
    void publish(StagedOrder& order) override {
        std::unique_lock lock(mutex_);
        if (order.name == stallAt_) goOn_.wait(lock, [&] { return released_; });
        --open_;
        if (order.name == failPublish_) throw RaisedError(75, "No se pudo escribir el archivo " + order.name);
        named_.push_back(order.name);
    }
    void discard(StagedOrder&) noexcept override {
        std::lock_guard lock(mutex_);
        --open_;
    }
    void flushFolders(const std::vector<std::string>&) override {}
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        goOn_.notify_all();
    }
    std::vector<std::string> named() {
        std::lock_guard lock(mutex_);
        return named_;
    }
    int open() {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::string failStage_, failPublish_, stallAt_;
    std::mutex mutex_;
    std::condition_variable goOn_;
    bool released_ = false;
    std::vector<std::string> named_;
    int open_ = 0;
};

std::vector<std::string> numbersUpTo(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i)
        v.push_back(std::to_string(i));
    return v;
}

TEST(OrderWriter, NamesOrdersInTheOrderGivenAndStopsAtTheFirstFailure) {
    struct Case {
        const char* failStage;
        const char* failPublish;
        long error;
        int named;
    };
    for (const Case& c : {Case{"", "", 0, 300}, Case{"3", "", 61, 2}, Case{"", "40", 75, 39},
                          Case{"150", "", 61, 149}}) {
        for (unsigned writers : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::string("failing ") + c.failStage + "/" + c.failPublish + ", writers " +
                         std::to_string(writers));
            MemoryFiles files(c.failStage, c.failPublish);
            long raised = 0;
            {
                OrderWriter writer("carpeta", files, 64, writers); // a short queue: the reader waits
                try {
                    for (int i = 1; i <= 300; ++i)
                        writer.push(std::to_string(i), std::string(10, 'x'));
                    writer.finish();
                } catch (const RaisedError& e) {
                    raised = e.number();
                }
            }
            EXPECT_EQ(raised, c.error);
            EXPECT_EQ(files.named(), numbersUpTo(c.named));
            EXPECT_EQ(files.open(), 0) << "every order written is named or let go";
        }
    }
}

// A writer that fails at one order: what was given before is written, nothing after, and the failure
// reaches the reader.
// Cancelar while the writers are behind: the reader hears of it while it waits for room in the queue, and
// the writer lets go of every order not yet named; the one being named as it stops keeps its name.
TEST(OrderWriter, AbandonKeepsWhatIsNamedAndLetsTheRestGo) {
    MemoryFiles files({}, {}, "20"); // the disk stalls at order 20 until the test lets it go on
    int waits = 0;
    {
        OrderWriter writer("carpeta", files, 64, 2);
        try {
            for (int i = 1; i <= 1000; ++i)
                writer.push(std::to_string(i), std::string(10, 'x'), [&] {
                    ++waits;
                    throw RaisedError(kErrCancelled, kCancelledText);
                });
            FAIL() << "the reader must hear of the wait";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.number(), kErrCancelled);
        }
        writer.abandon();
        files.release();
        writer.stop();
        EXPECT_EQ(writer.failure(), nullptr) << "stopping short is no write failure";
        EXPECT_EQ(writer.written(), 20u);
    }
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(files.named(), numbersUpTo(20));
    EXPECT_EQ(files.open(), 0) << "every order written after the stop is let go";
}

TEST_F(ExportTest, TheWriterStopsAtItsFirstFailureAndTheReaderHearsOfIt) {
    MemoryFiles files("3");
    {
        OrderWriter writer("carpeta", files, 1); // a queue of one order: the reader waits for the writer
        try {
            for (int i = 1; i <= 50; ++i)
                writer.push(std::to_string(i), std::string(10, 'x'));
            writer.finish();
            FAIL() << "the failure must reach the reader";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.number(), 61);
        }
    }
    EXPECT_EQ(files.named(), numbersUpTo(2));
}

} // namespace

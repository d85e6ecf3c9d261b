// The export as the operator sees it with windows: the progress display shown and advancing while a few
// hundred orders are written, and its Cancelar stopping the export with the files in a sound state.
#include "export/Export.h"
#include "export/OrderFiles.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/BranchFolders.h"
#include "support/DemoFixture.h"
#include "support/EmbeddedFixture.h"
#include "support/Scripted.h"
#include "ui/Lbf_CtrlDisplay.h"
#include "ui/QtOperator.h"
#include "ui/QtTestApp.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace ocnp::ui {
namespace {

namespace fs = std::filesystem;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

constexpr int kOrders = 300;
constexpr int kLines = 2;

// Every reading of the monotonic clock is a refresh interval later, so that each order refreshes the
// display however fast the machine is.
class TickingClock : public ManualClock {
public:
    using ManualClock::ManualClock;
    int64_t monotonicMs() override { return ms_ += Dll_Display::kRefreshMs; }

private:
    int64_t ms_ = 0;
};

struct Seen {
    bool shown = false, cancelVisible = false;
    std::set<std::string> orders;
    std::vector<long> written;
    std::vector<std::string> messages; // title | text of each message box
};

long writtenIn(const QString& line) {
    const QString prefix = QStringLiteral("Órdenes escritas: ");
    if (!line.startsWith(prefix)) return -1;
    return line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toLong();
}

class ExportProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        setClock(&ticking);
        demo::DemoOptions o;
        o.today = kNow.date();
        o.orders = kOrders;
        o.linesPerOrder = kLines;
        ocnp::testing::startOnDemoDatabases(dataDir.str(), o);
        ocnp::testing::keepBranchFoldersIn(dataDir.path(), drive.path());
        data::DB_Dll& db = ocnp::testing::openEmbeddedCompany("EMPRESA", false);
        ASSERT_TRUE(db.isOpen());
        setOperator(&op.emplace(db));
    }
    void TearDown() override {
        watcher.stop();
        progressDisplay().CartelCerrar();
        setOperator(nullptr);
        data::resetDataAccess();
        setClock(nullptr);
    }

    // Watches the windows while the export runs (its display lets events run): notes what the display
    // shows, answers message boxes with their default button, and runs `act` on the display.
    void watch(std::function<void(Lbf_CtrlDisplay&)> act = {}) {
        QObject::connect(&watcher, &QTimer::timeout, [this, act] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.messages.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
                if (QAbstractButton* b =
                        box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                    b->click();
                return;
            }
            auto* w = dynamic_cast<Lbf_CtrlDisplay*>(progressDisplay().window());
            if (!w || !w->form()->isVisible()) return;
            seen.shown = true;
            seen.cancelVisible = seen.cancelVisible || !w->cancelButton()->isHidden();
            seen.orders.insert(w->line(1)->text().toStdString());
            long n = writtenIn(w->line(2)->text());
            if (n >= 0 && (seen.written.empty() || seen.written.back() != n)) seen.written.push_back(n);
            if (act) act(*w);
        });
        watcher.start(0);
    }

    fs::path folder1() const { return drive.path() / "OC_DIDUV"; }
    fs::path folder2() const { return drive.path() / "OC_RERARARA"; }

    const DateTime kNow = SystemClock().now();
    TempDir dataDir;
    TempDir drive;
    ScopedEnv dataEnv{"OCNP_DATA_DIR", dataDir.str()};
    ScopedEnv driveC{"OCNP_DRIVE_C", drive.str()};
    TickingClock ticking{kNow};
    std::optional<QtOperator> op; // made on the connection SetUp opens
    QTimer watcher;
    Seen seen;
};

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        out.push_back(e.path());
    return out;
}

std::string bytesOf(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(ExportProgressTest, TheDisplayIsShownAndAdvancesWhileTheOrdersAreWritten) {
    watch();
    bool unloaded = false;
    exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { unloaded = true; });
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.cancelVisible);
    // It moved through the orders of both branches, and the count of orders written went up.
    EXPECT_GT(seen.orders.size(), 50u);
    EXPECT_TRUE(std::any_of(seen.orders.begin(), seen.orders.end(),
                            [](const std::string& o) { return o.rfind("Orden de compra 0002", 0) == 0; }));
    ASSERT_GT(seen.written.size(), 10u);
    // The count only goes up within a branch and starts again once, for the second branch (how many
    // of its values the watcher sees before then depends on the machine's speed).
    size_t drops = 0;
    for (size_t i = 1; i < seen.written.size(); ++i)
        drops += seen.written[i] < seen.written[i - 1] ? 1 : 0;
    EXPECT_LE(drops, 1u);
    EXPECT_GE(*std::max_element(seen.written.begin(), seen.written.end()), kOrders - 1);
    EXPECT_EQ(progressDisplay().window(), nullptr) << "closed before the closing message";
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].rfind("PROCESO FINALIZADO  |", 0), 0u) << seen.messages[0];
    EXPECT_EQ(filesIn(folder1()).size(), static_cast<size_t>(kOrders));
    EXPECT_EQ(filesIn(folder2()).size(), static_cast<size_t>(kOrders));
}

// The operator sees the display through every wait: the orders' statement before the first order and
// the final flush to disk. The flush cannot be cancelled halfway (no Cancelar then), but the display
// stays alive while the disk takes its time: its picture keeps turning.
TEST_F(ExportProgressTest, TheDisplayIsUpAndAliveFromTheFirstStatementToTheLastFlush) {
    // A disk whose flush lasts until the display has turned three pictures (3 s at most).
    class SlowFlush : public exportjob::ExportFiles {
    public:
        SlowFlush() { exportjob::setExportFiles(this); }
        ~SlowFlush() override { exportjob::setExportFiles(nullptr); }
        exportjob::StagedOrder stage(const std::string& folder, const std::string& name,
                                     std::string_view bytes) override {
            return disk_.stage(folder, name, bytes);
        }
        void publish(exportjob::StagedOrder& order) override { disk_.publish(order); }
        void discard(exportjob::StagedOrder& order) noexcept override { disk_.discard(order); }
        void flushFolders(const std::vector<std::string>& folders) override {
            ++flushes;
            flushing = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (framesTurned < 3 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            disk_.flushFolders(folders);
            flushing = false;
        }
        std::atomic<bool> flushing{false};
        std::atomic<int> framesTurned{0}, flushes{0};

    private:
        exportjob::DiskExportFiles disk_;
    } disk;
    std::vector<std::string> firstLines;
    std::set<std::string> seenWhileFlushing;
    std::optional<int> lastFrame;
    watch([&](Lbf_CtrlDisplay& w) {
        const std::string line = w.line(0)->text().toStdString();
        if (firstLines.empty() || firstLines.back() != line) firstLines.push_back(line);
        if (!disk.flushing) return;
        seenWhileFlushing.insert(line + (w.cancelButton()->isHidden() ? "" : " +Cancelar"));
        if (lastFrame && *lastFrame != w.frameCounter()) ++disk.framesTurned;
        lastFrame = w.frameCounter();
    });
    exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
    ASSERT_FALSE(firstLines.empty());
    EXPECT_EQ(firstLines.front(), "Leyendo las órdenes de compra");
    EXPECT_EQ(disk.flushes, 1);
    EXPECT_EQ(seenWhileFlushing, (std::set<std::string>{"Guardando los archivos en el disco"}));
    EXPECT_GE(disk.framesTurned, 3) << "the display stood still while the files were flushed";
    EXPECT_TRUE(seen.cancelVisible) << "Cancelar is offered while orders are written";
    EXPECT_EQ(progressDisplay().window(), nullptr) << "closed before the closing message";
}

// The first branch's statement held up by another program's lock: the display is up with its Cancelar,
// and Cancelar (or the title bar's close) abandons the statement at once; nothing was read, so nothing
// is written, and the operator is told the export was cancelled.
TEST_F(ExportProgressTest, CancelarAbandonsTheOrdersStatementHeldUpByALock) {
    for (const bool fromTitleBar : {false, true}) {
        SCOPED_TRACE(fromTitleBar ? "title bar" : "Cancelar");
        seen = Seen{};
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((dataDir.path() / (std::string(demo::kFirstBranchDb) + ".db")).string().c_str(),
                               &other),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const auto started = std::chrono::steady_clock::now();
        bool cancelled = false, released = false;
        std::string lineWhenCancelled;
        watch([&](Lbf_CtrlDisplay& w) {
            if (!cancelled && !w.cancelButton()->isHidden()) {
                cancelled = true;
                lineWhenCancelled = w.line(0)->text().toStdString();
                if (fromTitleBar)
                    w.form()->close();
                else
                    w.cancelButton()->click();
            }
            // A display that offers no way out: the lock goes after 3 s so that the test ends.
            if (!released && std::chrono::steady_clock::now() - started > std::chrono::seconds(3)) {
                released = true;
                sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            }
        });
        long error = 0;
        try {
            exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
        } catch (const RaisedError& e) {
            error = e.number();
        }
        watcher.stop();
        QObject::disconnect(&watcher, nullptr, nullptr, nullptr);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_TRUE(cancelled) << "no Cancelar while the statement waited";
        EXPECT_EQ(lineWhenCancelled, "Leyendo las órdenes de compra");
        EXPECT_FALSE(released) << "the wait went on after Cancelar";
        EXPECT_EQ(error, exportjob::kErrCancelled);
        EXPECT_EQ(seen.messages, (std::vector<std::string>{std::string("Exportación|") + exportjob::kCancelledText}));
        EXPECT_TRUE(filesIn(folder1()).empty());
        EXPECT_TRUE(filesIn(folder2()).empty());
        EXPECT_EQ(progressDisplay().window(), nullptr);
    }
}

TEST_F(ExportProgressTest, TheTitleBarCloseIsCancelarAndNothingGoesOnUnseen) {
    bool closed = false;
    watch([&](Lbf_CtrlDisplay& w) {
        if (!closed && writtenIn(w.line(2)->text()) >= 100) {
            closed = true;
            w.form()->close();
        }
        EXPECT_TRUE(w.form()->isVisible()) << "the export never runs on without its display";
    });
    bool unloaded = false;
    try {
        exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { unloaded = true; });
        ADD_FAILURE() << "closing the display must stop the export as Cancelar does";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.number(), exportjob::kErrCancelled);
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(unloaded);
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], std::string("Exportación|") + exportjob::kCancelledText);
    EXPECT_LT(filesIn(folder1()).size(), static_cast<size_t>(kOrders));
    EXPECT_TRUE(filesIn(folder2()).empty());
}

TEST_F(ExportProgressTest, CancelarStopsTheExportAndLeavesOnlyCompleteFiles) {
    bool pressed = false;
    watch([&](Lbf_CtrlDisplay& w) {
        if (!pressed && writtenIn(w.line(2)->text()) >= 100) {
            pressed = true;
            w.cancelButton()->click();
        }
    });
    bool unloaded = false;
    try {
        exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { unloaded = true; });
        FAIL() << "Cancelar must stop the export";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.number(), exportjob::kErrCancelled);
        EXPECT_EQ(e.description(), exportjob::kCancelledText);
    }
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(unloaded) << "a stopped export does not end the program";
    EXPECT_EQ(progressDisplay().window(), nullptr);
    // The operator is told, and not told that the export finished.
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], std::string("Exportación|") + exportjob::kCancelledText);

    // The orders completed before Cancelar stay, each whole; the one being put together is not there,
    // nor any temporary file; the second branch is not reached.
    auto files = filesIn(folder1());
    EXPECT_GE(files.size(), 100u);
    EXPECT_LT(files.size(), static_cast<size_t>(kOrders));
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        EXPECT_EQ(name.rfind("OC_", 0), 0u) << name;
        const std::string bytes = bytesOf(f);
        size_t lines = 0;
        for (size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2))
            ++lines;
        EXPECT_EQ(lines, static_cast<size_t>(kLines)) << name;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << name;
    }
    EXPECT_TRUE(filesIn(folder2()).empty());
}

// A disk slower than the reader: every order read is queued long before it is written, and the display
// is kept alive, and Cancelar heard, while the export waits for the writers.
TEST_F(ExportProgressTest, CancelarIsHeardWhileTheOrdersReadAreStillBeingWritten) {
    class SlowDisk : public exportjob::ExportFiles {
    public:
        SlowDisk() { exportjob::setExportFiles(this); }
        ~SlowDisk() override { exportjob::setExportFiles(nullptr); }
        exportjob::StagedOrder stage(const std::string& folder, const std::string& name,
                                     std::string_view bytes) override {
            return disk_.stage(folder, name, bytes);
        }
        void publish(exportjob::StagedOrder& order) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            disk_.publish(order);
        }
        void discard(exportjob::StagedOrder& order) noexcept override { disk_.discard(order); }
        void flushFolders(const std::vector<std::string>& folders) override { disk_.flushFolders(folders); }

    private:
        exportjob::DiskExportFiles disk_;
    } slow;
    bool pressed = false;
    std::vector<std::pair<long, size_t>> shownAndOnDisk;
    watch([&](Lbf_CtrlDisplay& w) {
        const long shown = writtenIn(w.line(2)->text());
        shownAndOnDisk.emplace_back(shown, filesIn(folder1()).size());
        if (!pressed && shown >= 100) {
            pressed = true;
            w.cancelButton()->click();
        }
    });
    try {
        exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [] {});
        FAIL() << "Cancelar must stop the export";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.number(), exportjob::kErrCancelled);
    }
    EXPECT_TRUE(pressed);
    // What the display calls written is on disk.
    ASSERT_FALSE(shownAndOnDisk.empty());
    auto ahead = std::find_if(shownAndOnDisk.begin(), shownAndOnDisk.end(),
                              [](const auto& s) { return s.first > static_cast<long>(s.second); });
    EXPECT_TRUE(ahead == shownAndOnDisk.end())
        << "shown " << ahead->first << " written with " << ahead->second << " files on disk";
    // The orders read but not yet written when Cancelar was heard are never written.
    const size_t files = filesIn(folder1()).size();
    EXPECT_GE(files, 100u);
    EXPECT_LT(files, static_cast<size_t>(kOrders) - 50);
    for (const auto& f : filesIn(folder1()))
        EXPECT_EQ(f.filename().string().rfind("OC_", 0), 0u) << f;
    EXPECT_TRUE(filesIn(folder2()).empty());
}

} // namespace
} // namespace ocnp::ui

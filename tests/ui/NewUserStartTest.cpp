// A new user's first two starts, through the real start-up, the real windows and the demo databases:
// no command line and an empty BASES.TXT; Conectar registers the demo connection, the export runs, and
// the next start offers the registered connection.
#include "ui/FrmAcceso.h"

#include "access/RegisteredConnections.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Operator.h"
#include "base/Session.h"
#include "config/Config.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "export/Export.h"
#include "outside/Utility.h"
#include "startup/Startup.h"
#include "support/BranchFolders.h"
#include "support/Scripted.h"
#include "ui/QtOperator.h"
#include "ui/QtTestApp.h"
#include "ui/WindowHelpers.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace ocnp::ui {
namespace {

using ocnp::testing::RecordingProcess;
using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;
using testing::qtApp;

// Reads the whole file as raw bytes, so the CRLF that ends each registered line is compared
// exactly; if the file cannot be opened, nothing is inserted and the result is an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Answers every modal window while it runs: the access dialog through `onAccess`, message boxes with
// their default button (their texts are kept).
class ModalAnswerer {
public:
    // Called for each new access dialog, so it must be set before the dialog can appear: tick
    // calls it without checking, and an empty std::function throws when called.
    std::function<void(FrmAcceso&)> onAccess;
    // Texts of the message boxes answered, in the order they appeared.
    std::vector<std::string> messages;
    // Counts the distinct access dialogs that were answered; the start lambda expects exactly one
    // per start.
    int accessDialogs = 0;

    // Polling every 10 ms works because a QTimer also fires inside the nested event loop of a
    // modal window. Answering stops when the answerer is destroyed, because its timer goes with
    // it.
    ModalAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(10);
    }

private:
    // last_ keeps the same window from being answered twice, because the click is deferred and the
    // window stays the active modal until that click runs. last_ is a QPointer, so it turns null
    // once the window is deleted, and a later window at the same address is still treated as new.
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        if (auto* dlg = dynamic_cast<FrmAcceso*>(modal)) {
            ++accessDialogs;
            onAccess(*dlg);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(toUtf8(box->text()));
            // Prefers the box's default button and falls back to its first button.
            QAbstractButton* b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            // The click is queued on a zero timer, so it runs in the box's own event loop after
            // tick returns.
            QTimer::singleShot(0, b, &QAbstractButton::click);
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

TEST(NewUserStart, RegistersTheDemoConnectionOnConectarAndOffersItNextTime) {
    qtApp();
    TempDir dir, drive;
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ScopedEnv driveC{"OCNP_DRIVE_C", drive.str()};
    AppPaths::set(dir.str(), "ocnp");
    ocnp::testing::keepBranchFoldersIn(dir.path(), drive.path());
    demo::DemoOptions o;
    o.today = DateTime::fromCivilOrThrow(2026, 12, 8);
    demo::createDemoDatabases(dir.str(), o);
    // A manual clock fixes the time for both starts, so anything the start-up or the export stamps
    // with the time repeats from run to run.
    ManualClock manual{DateTime::fromCivilOrThrow(2026, 12, 8, 10, 30, 0)};
    setClock(&manual);
    // The temporary stream creates or truncates the file and closes it at the end of this
    // statement, so the start-up sees an existing, empty list.
    std::ofstream(dir.file("BASES.TXT"), std::ios::binary); // empty: nothing registered yet

    // An optional lets each start emplace a new operator on the freshly reset main connection,
    // which destroys the previous operator first.
    std::optional<QtOperator> qop; // made on each start's fresh main connection
    RecordingProcess process;
    // at(1) throws if fewer than two demo users exist, so a change to the demo data fails the test
    // here.
    const demo::DemoUser& ventas = demo::demoUsers().at(1);

    // Each start resets data access, the session and the config cache before the start-up runs, so
    // the second start reads BASES.TXT from disk instead of reusing the state of the first. The
    // answerer lives only for this call, and its collected messages are returned.
    auto start = [&](std::function<void(FrmAcceso&)> onAccess) {
        data::resetDataAccess();
        resetSession();
        config::cfgCacheReset();
        setOperator(&qop.emplace(data::DbPrincipal()));
        ModalAnswerer answerer;
        answerer.onAccess = std::move(onAccess);
        startup::VerificaConexion(data::DbPrincipal(), "");
        EXPECT_EQ(answerer.accessDialogs, 1);
        return answerer.messages;
    };

    // First start: an empty list; the operator types the demo connection and his login.
    bool listWasEmpty = false;
    // The fields are filled in first, then Aceptar is clicked from a zero timer, so the click runs
    // in the dialog's own loop after this callback returns.
    auto said = start([&](FrmAcceso& dlg) {
        listWasEmpty = dlg.lstBases()->count() == 0;
        dlg.TxtServidor()->setText(QStringLiteral("(embedded)"));
        dlg.TxtDbName()->setText(QStringLiteral("EMPRESA"));
        dlg.TxtUserId()->setText(QString::fromStdString(ventas.nombre));
        dlg.TxtUserPassword()->setText(QString::fromStdString(ventas.password));
        QTimer::singleShot(0, dlg.bcAceptar(), &QPushButton::click);
    });
    EXPECT_TRUE(listWasEmpty);
    EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    EXPECT_TRUE(process.codes.empty());
    EXPECT_TRUE(data::DbPrincipal().isOpen());
    EXPECT_EQ(session().UsuarioIngresado, ventas.nombre);
    // The expected line is built with the same encipher call, so the test never holds the
    // enciphered text itself. The fields are comma-separated and the line ends in CRLF.
    const std::string registered =
        "EMPRESA / (EMBEDDED),EMPRESA,EMPRESA," + outside::encipher("EMPRESA") + ",(embedded)\r\n";
    EXPECT_EQ(readBytes(dir.file("BASES.TXT")), registered);

    // The main job runs on that session.
    bool unloaded = false;
    {
        ModalAnswerer answerer;
        // The callback passed to the export job sets unloaded; the check after this block needs it
        // to have been called.
        exportjob::CargarOrdenDeCompra(ocnp::data::DbPrincipal(), [&] { unloaded = true; });
        // The closing message names the export folders.
        ASSERT_EQ(answerer.messages.size(), 1u);
        EXPECT_NE(answerer.messages[0].find("OC_DIDUV"), std::string::npos) << answerer.messages[0];
    }
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(std::filesystem::exists(drive.path() / "OC_DIDUV"));
    // Closes the first session before the second start, which opens the main connection anew.
    startup::FinalizaAplicacion(data::DbPrincipal());

    // Next start: the registered connection is offered; taking it and logging in is enough.
    QString offered;
    // The first item is clicked with a real press and release on the list viewport, so the list's
    // own click handling fills the server and database boxes. If the list were empty, the rect
    // would be empty and the check on offered would fail.
    said = start([&](FrmAcceso& dlg) {
        if (dlg.lstBases()->count() > 0) offered = dlg.lstBases()->item(0)->text();
        QListWidget* list = dlg.lstBases();
        const QPoint at = list->visualItemRect(list->item(0)).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &e);
        }
        EXPECT_EQ(dlg.TxtServidor()->text(), QStringLiteral("(embedded)"));
        EXPECT_EQ(dlg.TxtDbName()->text(), QStringLiteral("EMPRESA"));
        dlg.TxtUserId()->setText(QString::fromStdString(ventas.nombre));
        dlg.TxtUserPassword()->setText(QString::fromStdString(ventas.password));
        QTimer::singleShot(0, dlg.bcAceptar(), &QPushButton::click);
    });
    EXPECT_EQ(offered, QStringLiteral("EMPRESA / (EMBEDDED)"));
    EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    EXPECT_TRUE(process.codes.empty());
    EXPECT_TRUE(data::DbPrincipal().isOpen());
    // Logging in through the offered entry must leave the file byte for byte unchanged, with no
    // second copy of the line.
    EXPECT_EQ(readBytes(dir.file("BASES.TXT")), registered) << "registered once";
    startup::FinalizaAplicacion(data::DbPrincipal());

    // Resets the global state for the tests that follow. The operator pointer is cleared while qop
    // still exists, before qop is destroyed at the end of the scope.
    data::resetDataAccess();
    resetSession();
    setOperator(nullptr);
    setClock(nullptr);
}

} // namespace
} // namespace ocnp::ui

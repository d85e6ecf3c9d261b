// The access dialog's registered connections, registration and desktop shortcut, on the real window.
#include "ui/FrmAcceso.h"

#include "access/RegisteredConnections.h"
#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "outside/Utility.h"
#include "support/Scripted.h"
#include "ui/QtOperator.h"
#include "ui/OperatorInput.h"
#include "ui/QtTestApp.h"
#include "ui/WindowHelpers.h"

#include <QComboBox>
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
#include <sstream>

namespace ocnp::ui {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;
using testing::onNextModal;
using testing::qtApp;

// Reads the whole file in binary, so the "\r\n" endings are compared byte for byte; a file that
// cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sends the events straight to the list's viewport, which is the widget that receives an item
// view's mouse input, at the centre of the row's item rectangle. For a double click it follows the
// order Qt delivers for a real one: press, release, double-click, release.
void mouseOn(QListWidget& list, int row, bool doubleClick) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QWidget* vp = list.viewport();
    auto send = [&](QEvent::Type type) {
        // On the release no button is still held, so the buttons state is NoButton; on the other
        // events it is the left button.
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    if (doubleClick) {
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
    }
}

// Two BASES.TXT lines, each ending in CRLF. Only the first ends its last field with a port (1450),
// so clicking the second shows whether a missing port keeps the held one.
const std::string kTwoEntries = "EMPRESA / SRV01,empresa,empresa,X,srv01:1450\r\n"
                                "OTRA / SRV02,otra,otra,X,srv02\r\n";

// Each test starts from a fresh session and data access, with AppPaths and OCNP_DATA_DIR both
// pointed at a temporary folder, so BASES.TXT and the demo databases live there. TearDown resets
// again so that no open connection reaches the next test.
class AccessRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A QApplication must exist before any widget is built.
        qtApp();
        resetSession();
        data::resetDataAccess();
        AppPaths::set(dir.str(), "ocnp");
    }
    void TearDown() override {
        data::resetDataAccess();
        resetSession();
    }
    std::string bases() const { return dir.file("BASES.TXT"); }
    // Overwrites the registry file with exactly these bytes; the binary mode keeps the CRLF
    // endings as given.
    void writeBases(const std::string& bytes) { std::ofstream(bases(), std::ios::binary) << bytes; }
    // The text of every message the scripted operator was asked to show, in the order asked.
    std::vector<std::string> said() const {
        std::vector<std::string> out;
        for (const auto& m : op.asked)
            out.push_back(m.text);
        return out;
    }

    TempDir dir;
    // Members are built in declaration order, so dir exists before its path is read here.
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};
    ScriptedOperator op;
};

TEST_F(AccessRegistryTest, ClickingAnEntryFillsServerDatabaseAndPortAndEmptiesTheCredentials) {
    writeBases(kTwoEntries);
    AccessDialogModel model;
    model.TxtUserId = "jefe";
    // The dialog loads BASES.TXT when it is built and takes the first entry. The model's values
    // are written over it afterwards, which is why the user box shows "jefe".
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    ASSERT_EQ(dlg.lstBases()->count(), 2);
    EXPECT_EQ(dlg.lstBases()->currentRow(), 0);
    // The caller's values were written after the load.
    EXPECT_EQ(dlg.TxtUserId()->text(), QStringLiteral("jefe"));
    EXPECT_EQ(dlg.TxtPuerto()->text(), QStringLiteral("1450"));

    dlg.TxtUserPassword()->setText(QStringLiteral("clave"));
    // A password is typed first so the click can be seen emptying both credential boxes.
    mouseOn(*dlg.lstBases(), 1, false);
    EXPECT_EQ(dlg.TxtServidor()->text(), QStringLiteral("srv02"));
    EXPECT_EQ(dlg.TxtDbName()->text(), QStringLiteral("otra"));
    EXPECT_EQ(dlg.TxtPuerto()->text(), QStringLiteral("1450"))
        << "an entry without a port keeps the held one";
    EXPECT_EQ(dlg.TxtUserId()->text(), QString());
    EXPECT_EQ(dlg.TxtUserPassword()->text(), QString());

    mouseOn(*dlg.lstBases(), 0, false);
    EXPECT_EQ(dlg.TxtServidor()->text(), QStringLiteral("SRV01"));
    EXPECT_EQ(dlg.TxtDbName()->text(), QStringLiteral("empresa"));
    // No step here shows a message.
    EXPECT_TRUE(op.asked.empty());
}

// The registered connection Enter or Conectar will take stands out as the style's selection does, though
// the focus is in the user box.
TEST_F(AccessRegistryTest, TheChosenConnectionIsDrawnAsTheSelection) {
    writeBases(kTwoEntries);
    AccessDialogModel model;
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // The focus starts in the user box, not in the list, so the highlight checked below is drawn
    // without focus on the list.
    ASSERT_EQ(QApplication::focusWidget(), dlg.TxtUserId());
    ASSERT_EQ(dlg.lstBases()->currentRow(), 0);
    const QColor selection = QApplication::palette(dlg.lstBases()).color(QPalette::Active, QPalette::Highlight);
    auto drawnOn = [&](int row) {
        const QRect r = dlg.lstBases()->visualItemRect(dlg.lstBases()->item(row));
        // Samples a pixel 3 px inside the row's right edge at its vertical centre, away from the
        // item text, so that only the row's background is read.
        return testing::drawnAt(*dlg.lstBases()->viewport(), QPoint(r.right() - 3, r.center().y()));
    };
    EXPECT_TRUE(testing::nearColour(drawnOn(0), selection))
        << "drawn " << drawnOn(0).name().toStdString() << ", the selection " << selection.name().toStdString();
    // Before the click only the current row carries the selection colour.
    EXPECT_FALSE(testing::nearColour(drawnOn(1), selection));
    testing::clickAt(*dlg.lstBases()->viewport(), dlg.lstBases()->visualItemRect(dlg.lstBases()->item(1)).center());
    EXPECT_TRUE(testing::nearColour(drawnOn(1), selection));
}

TEST_F(AccessRegistryTest, DoubleClickTakesTheEntryAndConnects) {
    writeBases(kTwoEntries);
    AccessDialogModel model;
    model.TxtUserId = "jefe";
    model.TxtUserPassword = "clave";
    QtOperator qop(data::DbPrincipal());
    // The handler acts only when the modal window is the access dialog: it returns false for any
    // other window and true once it has acted.
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        // One double click both takes row 0 and connects.
        mouseOn(*dlg->lstBases(), 0, true);
        return true;
    });
    qop.showModal(model);
    EXPECT_TRUE(model.Aceptar);
    EXPECT_EQ(model.TxtServidor, "SRV01");
    EXPECT_EQ(model.TxtDbName, "empresa");
    EXPECT_EQ(model.TxtPuerto, "1450");
    // Taking the entry empties the user and password boxes, so the session gets empty credentials
    // although the model arrived with "jefe" and "clave".
    EXPECT_EQ(session().UsuarioIngresado, "");
    EXPECT_EQ(session().PasswordIngresada, "");
    EXPECT_EQ(readBytes(bases()), kTwoEntries) << "a registered file is left alone";
}

TEST_F(AccessRegistryTest, RegistrarOnTheEmbeddedEngine) {
    // The embedded engine needs the demo databases in the data folder for the connection attempts
    // below.
    demo::createDemoDatabases(dir.str());
    struct Case {
        const char* what;
        QString server, db;
        std::vector<std::string> said;
        bool appended;
    };
    // Duplicate: SRV01 with "Empresa" matches the first entry although the case differs and the
    // port is not compared. Missing database: two messages. Demo company: the server is given with
    // spaces around it.
    const Case cases[] = {
        {"duplicate, port ignored",
         "SRV01",
         "Empresa",
         {"La conexion que intenta registrar ya existe "},
         false},
        {"no such database",
         "(embedded)",
         "NOEXISTE",
         {"",
          "NO SE PUDO CONECTAR AL SERVIDOR (embedded) VERIFIQUE EL NOMBRE DE USUARIO Y PASSWORD INGRESADO"},
         false},
        {"the demo company", " (embedded) ", "empresa", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the file and clears the messages, so no case sees the results of the
        // one before.
        writeBases(kTwoEntries);
        op.asked.clear();
        AccessDialogModel model;
        FrmAcceso dlg(model, data::DbPrincipal());
        dlg.show();
        dlg.TxtServidor()->setText(c.server);
        dlg.TxtDbName()->setText(c.db);
        dlg.TxtUserId()->setText(QStringLiteral("jefe"));
        dlg.CmdRegistrar()->click();
        const auto messages = said();
        ASSERT_EQ(messages.size(), c.said.size()) << ::testing::PrintToString(messages);
        for (size_t i = 0; i < messages.size(); ++i) {
            // An empty expected text only counts the message: the first message of the
            // missing-database case is not compared.
            if (!c.said[i].empty()) {
                EXPECT_EQ(messages[i], c.said[i]);
            }
        }
        // The appended line upper-cases the display name and trims the spaces from the server. Its
        // fourth field is outside::encipher of the database name as typed.
        const std::string record =
            "EMPRESA / (EMBEDDED),empresa,empresa," + outside::encipher("empresa") + ",(embedded)\r\n";
        EXPECT_EQ(readBytes(bases()), c.appended ? kTwoEntries + record : kTwoEntries);
        // After an append the list is refilled and the first entry taken again. That refills the
        // server and port and empties the user box typed before.
        EXPECT_EQ(dlg.lstBases()->count(), c.appended ? 3 : 2);
        if (c.appended) {
            // Refilled and the first entry taken again.
            EXPECT_EQ(dlg.lstBases()->item(2)->text(), QStringLiteral("EMPRESA / (EMBEDDED)"));
            EXPECT_EQ(dlg.lstBases()->currentRow(), 0);
            EXPECT_EQ(dlg.TxtServidor()->text(), QStringLiteral("SRV01"));
            EXPECT_EQ(dlg.TxtPuerto()->text(), QStringLiteral("1450"));
            EXPECT_EQ(dlg.TxtUserId()->text(), QString());
        }
        // Registrar, whatever its outcome, neither accepts the dialog nor closes it, and it leaves
        // the main connection closed.
        EXPECT_TRUE(dlg.isVisible()) << "Registrar leaves the dialog open";
        EXPECT_FALSE(model.Aceptar);
        EXPECT_FALSE(data::DbPrincipal().isOpen());
    }
}

TEST_F(AccessRegistryTest, ASecondShortcutIsRefusedAndTheFirstKept) {
#ifdef _WIN32
    // The test reads the Linux desktop entry, so it is skipped on Windows.
    GTEST_SKIP() << "reads the Linux desktop entry below $HOME/Desktop; on Windows the shortcut is a shell link "
                    "on the user's desktop (tests/access)";
#endif
    TempDir home;
    // A fresh HOME, with XDG_CONFIG_HOME cleared for the test's lifetime; the entry is then looked
    // for under HOME/Desktop.
    ScopedEnv homeEnv{"HOME", home.str()};
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    writeBases(kTwoEntries);
    AccessDialogModel model;
    model.TxtServidor = "SRV01";
    model.TxtDbName = "EMPRESA";
    model.TxtUserId = "VENTAS";
    model.TxtUserPassword = "secreta";
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    dlg.CmdLineaComando()->click();
    const std::string path = home.file("Desktop/" + toUtf8(applicationTitle()) + ".desktop");
    const std::string first = readBytes(path);
    ASSERT_FALSE(first.empty());
    // The server, database and user typed appear in the entry, but the password field is empty.
    EXPECT_NE(first.find("@server=SRV01; @dbname=EMPRESA; @usuario=VENTAS; @Password=;"), std::string::npos);
    EXPECT_EQ(first.find("secreta"), std::string::npos);

    // A different server does not matter: an entry with the same file name already exists, so the
    // second click only reports that and the first entry's bytes stay unchanged.
    dlg.TxtServidor()->setText(QStringLiteral("OTRO"));
    dlg.CmdLineaComando()->click();
    EXPECT_EQ(said(), (std::vector<std::string>{"Acceso directo creado correctamente en el escritorio.",
                                                "El acceso directo ya existe."}));
    EXPECT_EQ(readBytes(path), first);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AccessRegistryTest, ConectarWithNoRegisteredFileRegistersBeforeHiding) {
    demo::createDemoDatabases(dir.str());
    AccessDialogModel model;
    QtOperator qop(data::DbPrincipal());
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        // With no BASES.TXT the list starts empty.
        EXPECT_EQ(dlg->lstBases()->count(), 0);
        dlg->TxtServidor()->setText(QStringLiteral("(embedded)"));
        dlg->TxtDbName()->setText(QStringLiteral("EMPRESA"));
        dlg->TxtUserId()->setText(QStringLiteral("VENTAS"));
        dlg->TxtUserPassword()->setText(QStringLiteral("Ventas2026"));
        dlg->bcAceptar()->click();
        return true;
    });
    qop.showModal(model);
    EXPECT_TRUE(model.Aceptar);
    EXPECT_EQ(session().UsuarioIngresado, "VENTAS");
    EXPECT_EQ(session().PasswordIngresada, "Ventas2026");
    EXPECT_EQ(model.TxtServidor, "(embedded)");
    EXPECT_EQ(model.TxtDbName, "EMPRESA");
    // Accepting with no registered file creates BASES.TXT holding this single line, and shows no
    // message.
    EXPECT_EQ(readBytes(bases()),
              "EMPRESA / (EMBEDDED),EMPRESA,EMPRESA," + outside::encipher("EMPRESA") + ",(embedded)\r\n");
    EXPECT_TRUE(op.asked.empty()) << ::testing::PrintToString(said());
}

// A new operator with no registered connection, by the mouse or by the keyboard: each box shows its hint
// when the focus comes, and what he types, never the hint, reaches the session, the connection handed
// on, BASES.TXT and the desktop shortcut. The user box is left showing its hint in the second round.
TEST_F(AccessRegistryTest, WhatTheOperatorTypesIsWhatIsRegisteredAndPutInTheShortcut) {
    demo::createDemoDatabases(dir.str());
    struct Case {
        const char* what;
        bool mouse;
        QString user;
    };
    const Case cases[] = {{"mouse", true, "ADMIN"}, {"keyboard", false, "ADMIN"}, {"user left empty", true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with no registered file and a HOME of its own, so every round makes a
        // new shortcut.
        std::filesystem::remove(bases());
        TempDir home;
        ScopedEnv homeEnv{"HOME", home.str()};
        ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
        op.asked.clear();
        resetSession();
        AccessDialogModel model;
        QtOperator qop(data::DbPrincipal());
        onNextModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<FrmAcceso*>(w);
            if (!dlg) return false;
            // The dialog is made the active window so that key presses and focus changes reach it.
            QApplication::setActiveWindow(dlg);
            // The mouse round clicks each box, while the keyboard round presses Tab once to reach
            // the next box; either way the box must hold the focus before typing.
            auto fill = [&](QLineEdit* box, const QString& text) {
                if (c.mouse)
                    testing::clickAt(*box);
                else
                    testing::pressKey(Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), box);
                testing::typeText(text);
            };
            // The keyboard starts on the platform and walks: server, port, database, user, password.
            dlg->CboPlataformaDB()->setFocus(Qt::OtherFocusReason);
            fill(dlg->TxtServidor(), QStringLiteral("(embedded)"));
            // One more Tab steps over the port box, which is left as it is.
            if (!c.mouse) testing::pressKey(Qt::Key_Tab); // over the port
            fill(dlg->TxtDbName(), QStringLiteral("EMPRESA"));
            // In the third round nothing is typed, so the user box keeps showing its hint.
            fill(dlg->TxtUserId(), c.user);
            fill(dlg->TxtUserPassword(), QStringLiteral("clave"));
            testing::clickAt(*dlg->CmdLineaComando());
            testing::clickAt(*dlg->bcAceptar());
            return true;
        });
        qop.showModal(model);
        ASSERT_TRUE(model.Aceptar);
        EXPECT_EQ(model.TxtServidor, "(embedded)");
        EXPECT_EQ(model.TxtDbName, "EMPRESA");
        // The session gets exactly what was typed, which is empty in the third round.
        EXPECT_EQ(session().UsuarioIngresado, c.user.toStdString());
        EXPECT_EQ(session().PasswordIngresada, "clave");
        EXPECT_EQ(readBytes(bases()),
                  "EMPRESA / (EMBEDDED),EMPRESA,EMPRESA," + outside::encipher("EMPRESA") + ",(embedded)\r\n");
#ifdef _WIN32
        // The rounds share the user's own desktop under Wine: the first makes the link, the others find it
        // (the link's own texts are checked in tests/access).
        const std::vector<std::string> told = said();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0] == "Acceso directo creado correctamente en el escritorio." ||
                    told[0] == "El acceso directo ya existe.")
            << told[0];
#else // on Windows the shortcut is a shell link, made from the same three texts (tests/access)
        // Exactly one message per round, since each round has a HOME of its own.
        EXPECT_EQ(said(), (std::vector<std::string>{"Acceso directo creado correctamente en el escritorio."}));
        const std::string shortcut = readBytes(home.file("Desktop/" + toUtf8(applicationTitle()) + ".desktop"));
        EXPECT_NE(shortcut.find("@server=(embedded); @dbname=EMPRESA; @usuario=" + c.user.toStdString() +
                                "; @Password=;"),
                  std::string::npos)
            << shortcut;
        // The shortcut must not contain this text fragment. This guards against a hint being
        // written in place of what the operator typed.
        EXPECT_EQ(shortcut.find("ngrese"), std::string::npos) << shortcut;
#endif
    }
}

TEST_F(AccessRegistryTest, AFailedRegistrationAskedAgainHidesTheDialogUntilItIsDone) {
    demo::createDemoDatabases(dir.str());
    writeBases(kTwoEntries);
    QtOperator qop(data::DbPrincipal());
    // Installs qop as the global operator for the test and removes it on every way out, failed
    // assertions included.
    struct OperatorGuard {
        explicit OperatorGuard(Operator* o) { setOperator(o); }
        ~OperatorGuard() { setOperator(nullptr); }
    } guard(&qop);

    // Every modal window as it comes up: the first access dialog registers a database that does not
    // exist, the connection failure is answered Yes, the access dialog that asks again names the demo
    // company, and the first dialog, once back, is cancelled.
    QPointer<FrmAcceso> first, second;
    int secondDialogs = 0, firstBack = 0;
    bool firstShownUnderSecond = false;
    std::vector<std::string> messages;
    QPointer<QWidget> lastBox;
    // Polls every 10 ms for the active modal window and acts according to which window it is and
    // how far the sequence has gone.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dlg = dynamic_cast<FrmAcceso*>(modal)) {
            if (!first) {
                first = dlg;
                dlg->TxtServidor()->setText(QStringLiteral("(embedded)"));
                dlg->TxtDbName()->setText(QStringLiteral("NOEXISTE"));
                dlg->TxtUserId()->setText(QStringLiteral("jefe"));
                // The click is queued so that the timer's handler returns before the registration,
                // with its own modal windows, begins.
                QTimer::singleShot(0, dlg->CmdRegistrar(), &QPushButton::click);
            } else if (dlg != first && secondDialogs == 0) {
                second = dlg;
                ++secondDialogs;
                // Records whether the first dialog was still on screen while the second one was
                // up; it is expected to be hidden.
                firstShownUnderSecond = first->isVisible();
                dlg->TxtServidor()->setText(QStringLiteral("(embedded)"));
                dlg->TxtDbName()->setText(QStringLiteral("EMPRESA"));
                QTimer::singleShot(0, dlg->bcAceptar(), &QPushButton::click);
            } else if (dlg == first && secondDialogs == 1 && !second && firstBack == 0) {
                // The second dialog is gone and the first is on screen again.
                ++firstBack;
                QTimer::singleShot(0, dlg->bcCancelar(), &QPushButton::click);
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box != lastBox) {
            lastBox = box;
            messages.push_back(toUtf8(box->text()));
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            // Answers Yes when the box has that button, and otherwise its first button.
            QAbstractButton* b = yes ? yes : box->buttons().value(0);
            QTimer::singleShot(0, b, &QAbstractButton::click);
        }
    });
    timer.start(10);
    // Should the first dialog never come back, the test ends instead of waiting for ever.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the access dialog did not come back";
        // Ending the first dialog ends its modal loop, so showModal returns and the test finishes.
        if (first) first->done(0);
    });
    watchdog.start(30000);

    AccessDialogModel model;
    // Runs the whole sequence inside nested modal loops, driven by the timer above.
    qop.showModal(model);
    timer.stop();
    watchdog.stop();

    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("Desea Intentarlo Nuevamente"), std::string::npos);
    EXPECT_EQ(secondDialogs, 1);
    EXPECT_FALSE(firstShownUnderSecond) << "the first access dialog stays under the one that asks again";
    EXPECT_EQ(firstBack, 1) << "the first dialog comes back once the registration is over";
    EXPECT_FALSE(model.Aceptar);
    // Cancelling the first dialog after a failed registration accepts nothing and leaves the main
    // connection closed.
    EXPECT_FALSE(data::DbPrincipal().isOpen()) << "the registration leaves the connection closed";
}

} // namespace
} // namespace ocnp::ui

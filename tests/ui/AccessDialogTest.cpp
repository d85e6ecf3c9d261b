/*
 * Tests the access dialog FrmAcceso, built over an AccessDialogModel and a DbPrincipal: its
 * captions, tips and defaults; empty boxes that show a hint yet hold nothing; typing into a box
 * that shows its hint; hints drawn paler than text; Enter moving the focus without accepting; and
 * what Conectar and the ways of cancelling leave in the model and the session. Each case builds a
 * fresh model and dialog. The modal tests queue a handler with onNextModal before
 * QtOperator::showModal, and that handler finds the FrmAcceso, acts on it and returns true. The
 * fixture gives every test a clean session and its own application folder.
 */
#include "ui/FrmAcceso.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "support/Scripted.h"
#include "ui/QtOperator.h"
#include "ui/OperatorInput.h"
#include "ui/QtTestApp.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace ocnp::ui {
namespace {

using testing::onNextModal;
using testing::qtApp;

class AccessDialogTest : public ::testing::Test {
protected:
    // QApplication must exist before any widget is made, so qtApp() comes first; the session is
    // reset before and after each test so that one test's UsuarioIngresado or PasswordIngresada
    // cannot leak into the next.
    void SetUp() override {
        qtApp();
        resetSession();
        // Points the application folder at this test's temporary folder, so the BASES.TXT written
        // below is the file the dialog reads.
        AppPaths::set(appDir.str(), "ocnp");
        // One registered connection, so that Conectar registers nothing (and reaches no server).
        std::ofstream(appDir.file("BASES.TXT"), std::ios::binary) << "OTRA / SRV09,otra,otra,X,srv09:1433\r\n";
    }
    void TearDown() override { resetSession(); }

    // One temporary folder per test, holding BASES.TXT.
    ocnp::testing::TempDir appDir;
};

// The hints the three boxes show; a model value equal to one of them counts as no value.
const QString kUserPlaceholder = QStringLiteral("Ingrese el usuario");
const QString kDbPlaceholder = QStringLiteral("ingrese el nombre de la base de datos");
const QString kServerPlaceholder = QStringLiteral("ingrese el nombre del servidor e instancia");

TEST_F(AccessDialogTest, ControlsCarryTheirCaptionsAndTips) {
    AccessDialogModel model;
    FrmAcceso dlg(model, data::DbPrincipal());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Control de Acceso"));
    struct Case {
        const char* name;
        QString text;
    };
    // Looked up by object name, the indexed VB-style names included, so renaming a widget makes
    // findChild return null and fails the case.
    const Case labels[] = {
        {"Label1(2)", "Control de Acceso"},
        {"Label1(0)", "AUTENTICACION"},
        {"Label1(1)", "Conexiones registradas"},
        {"Label6", "Plataforma"},
        {"Label5", "Servidor"},
        {"Label4", "Base de datos"},
        {"Label2", "Usuario"},
        {"Label3", QString::fromUtf8("Contraseña")},
        {"Label7", "OSKA NET"},
    };
    for (const Case& c : labels) {
        auto* label = dlg.findChild<QLabel*>(c.name);
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text) << c.name;
    }
    const Case buttons[] = {
        {"CmdRegistrar", "Registrar"},
        {"CmdLineaComando", "Crear Acceso Directo"},
        {"bcAceptar", "Conectar"},
        {"bcCancelar", "Cancelar"},
    };
    for (const Case& c : buttons) {
        auto* button = dlg.findChild<QPushButton*>(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->text(), c.text) << c.name;
    }
    // Tool tips are compared exactly, so the trailing blank of TxtPuerto's tip is part of the
    // expected text.
    const Case tips[] = {
        {"TxtServidor", "ingrese el nombre del servidor e instancia"},
        {"TxtPuerto", "Ingrese el Puerto "},
        {"TxtDbName", "ingrese el nombre de la base de datos"},
        {"TxtUserId", "Ingrese el nombre de usuario"},
        {"TxtUserPassword", QString::fromUtf8("Ingrese la contraseña")},
    };
    for (const Case& c : tips) {
        auto* box = dlg.findChild<QLineEdit*>(c.name);
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->toolTip(), c.text) << c.name;
    }
    EXPECT_EQ(dlg.TxtUserPassword()->echoMode(), QLineEdit::Password);
    // With an untouched model the port box starts at 1433.
    EXPECT_EQ(dlg.TxtPuerto()->text(), QStringLiteral("1433"));
    ASSERT_EQ(dlg.CboPlataformaDB()->count(), 2);
    EXPECT_EQ(dlg.CboPlataformaDB()->itemText(0), QStringLiteral("SQL Server"));
    EXPECT_EQ(dlg.CboPlataformaDB()->itemText(1), QStringLiteral("ORACLE"));
    EXPECT_EQ(dlg.lstBases()->font().family(), QStringLiteral("Segoe UI"));
    // The registered line "OTRA / SRV09,otra,otra,X,srv09:1433" is listed by its first field,
    // "OTRA / SRV09".
    ASSERT_EQ(dlg.lstBases()->count(), 1);
    EXPECT_EQ(dlg.lstBases()->item(0)->text(), QStringLiteral("OTRA / SRV09"));
    EXPECT_TRUE(dlg.CmdRegistrar()->isEnabled());
    EXPECT_TRUE(dlg.CmdLineaComando()->isEnabled());
}

TEST_F(AccessDialogTest, EmptyBoxesShowTheirHintAndHoldNothing) {
    struct Case {
        const char* what;
        std::string user, db, server;
        QString userText, dbText, serverText; // what the boxes hold
    };
    // Each case sets the model's three boxes and expects what the widgets show: blanks and the
    // hint texts read as empty, real values pass through unchanged.
    const Case cases[] = {
        {"empty", "", "", "", "", "", ""},
        {"blanks", "   ", " ", "  ", "", "", ""},
        // Values that read as the hints (an older session's) are no values.
        {"the hints themselves", kUserPlaceholder.toStdString(), kDbPlaceholder.toStdString(),
         kServerPlaceholder.toStdString(), "", "", ""},
        {"values", "ventas", "EMPRESA", "SRV01", "ventas", "EMPRESA", "SRV01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessDialogModel model;
        model.TxtUserId = c.user;
        model.TxtDbName = c.db;
        model.TxtServidor = c.server;
        // The password is kept as given, blanks included, and has no hint.
        model.TxtUserPassword = "   ";
        FrmAcceso dlg(model, data::DbPrincipal());
        EXPECT_EQ(dlg.TxtUserId()->text(), c.userText);
        EXPECT_EQ(dlg.TxtDbName()->text(), c.dbText);
        EXPECT_EQ(dlg.TxtServidor()->text(), c.serverText);
        EXPECT_EQ(dlg.TxtUserPassword()->text(), QStringLiteral("   ")) << "blanks may be a password";
        EXPECT_EQ(dlg.TxtUserId()->placeholderText(), kUserPlaceholder);
        EXPECT_EQ(dlg.TxtDbName()->placeholderText(), kDbPlaceholder);
        EXPECT_EQ(dlg.TxtServidor()->placeholderText(), kServerPlaceholder);
        EXPECT_EQ(dlg.TxtUserPassword()->placeholderText(), QString());
    }
}

// However the focus reaches a box that shows its hint (a click, Tab, Shift+Tab, Enter from the box
// before it, the program), typing gives the box just what was typed; emptying it shows the hint again.
TEST_F(AccessDialogTest, TypingIntoABoxThatShowsItsHintGivesJustWhatWasTyped) {
    // The ways the focus can reach a box; each needs its own starting widget, or none for a click
    // or a direct setFocus.
    enum class Way { Click, Tab, BackTab, Enter, Program };
    struct Case {
        const char* what;
        // Pointer to the dialog's accessor for the box under test, called on each fresh dialog.
        QLineEdit* (FrmAcceso::*box)() const;
        Way way;
        QWidget* (*from)(FrmAcceso&); // where the keyboard starts
    };
    auto none = [](FrmAcceso&) -> QWidget* { return nullptr; };
    auto platform = [](FrmAcceso& d) -> QWidget* { return d.CboPlataformaDB(); };
    auto port = [](FrmAcceso& d) -> QWidget* { return d.TxtPuerto(); };
    auto db = [](FrmAcceso& d) -> QWidget* { return d.TxtDbName(); };
    auto user = [](FrmAcceso& d) -> QWidget* { return d.TxtUserId(); };
    auto password = [](FrmAcceso& d) -> QWidget* { return d.TxtUserPassword(); };
    // The starting widgets follow the dialog's order: Tab goes from platform to server, from port
    // to database and from database to user; Shift+Tab goes from password to user and from user to
    // database; Enter goes from database to server and from password to database.
    const Case cases[] = {
        {"user, click", &FrmAcceso::TxtUserId, Way::Click, none},
        {"user, Tab", &FrmAcceso::TxtUserId, Way::Tab, db},
        {"user, Shift+Tab", &FrmAcceso::TxtUserId, Way::BackTab, password},
        {"user, program", &FrmAcceso::TxtUserId, Way::Program, none},
        {"database, click", &FrmAcceso::TxtDbName, Way::Click, none},
        {"database, Tab", &FrmAcceso::TxtDbName, Way::Tab, port},
        {"database, Shift+Tab", &FrmAcceso::TxtDbName, Way::BackTab, user},
        {"database, Enter", &FrmAcceso::TxtDbName, Way::Enter, password},
        {"server, click", &FrmAcceso::TxtServidor, Way::Click, none},
        {"server, Tab", &FrmAcceso::TxtServidor, Way::Tab, platform},
        {"server, Enter", &FrmAcceso::TxtServidor, Way::Enter, db},
        {"server, program", &FrmAcceso::TxtServidor, Way::Program, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessDialogModel model;
        FrmAcceso dlg(model, data::DbPrincipal());
        dlg.show();
        // Makes the dialog active so the synthetic key events go to its focus widget.
        QApplication::setActiveWindow(&dlg);
        QLineEdit* box = (dlg.*c.box)();
        ASSERT_TRUE(box->text().isEmpty());
        ASSERT_FALSE(box->placeholderText().isEmpty());
        if (QWidget* start = c.from(dlg)) start->setFocus(Qt::OtherFocusReason);
        switch (c.way) {
        case Way::Click:
            // Clicks 6 pixels from the right edge, past where the hint's text ends.
            testing::clickAt(*box, QPoint(box->width() - 6, box->height() / 2)); // on the hint's end
            break;
        case Way::Tab:
            testing::pressKey(Qt::Key_Tab);
            break;
        case Way::BackTab:
            testing::pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
            break;
        case Way::Enter:
            testing::pressKey(Qt::Key_Return);
            break;
        case Way::Program:
            box->setFocus(Qt::OtherFocusReason);
            break;
        }
        // Checked before typing, so a focus that went astray fails here and not as a wrong text
        // further down.
        ASSERT_EQ(QApplication::focusWidget(), box);
        testing::typeText(QStringLiteral("EMPRESA"));
        EXPECT_EQ(box->text(), QStringLiteral("EMPRESA"));
        // Erased key by key, the box shows its hint again and holds nothing; typed again, just that.
        for (int i = 0; i < 7; ++i)
            testing::pressKey(Qt::Key_Backspace);
        // Seven backspaces, one for each letter of "EMPRESA", leave the box empty.
        EXPECT_EQ(box->text(), QString());
        testing::typeText(QStringLiteral("Ventas"));
        EXPECT_EQ(box->text(), QStringLiteral("Ventas"));
        // Blanks alone are no value either.
        box->selectAll();
        testing::typeText(QStringLiteral(" "));
        // Selecting everything and typing one blank replaces the text with a blank only, which the
        // box does not keep.
        EXPECT_EQ(box->text(), QString());
    }
}

// The hint is drawn paler than typed text, in every look: the darkest dot of the hint is far from the
// darkest dot of the same words typed.
TEST_F(AccessDialogTest, AHintLooksLikeAHint) {
    // Grabs the box as an image and returns the lowest gray level inside it, leaving out a 3-pixel
    // border and the first 8 pixels on the left.
    auto darkest = [](QLineEdit& box) {
        const QImage image = box.grab().toImage();
        int least = 255;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 8; x < image.width() - 3; ++x) // past the caret, were it there
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    AccessDialogModel model;
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    testing::saveSnapshot(dlg, "frmAcceso-hints");
    for (QLineEdit* box : {dlg.TxtUserId(), dlg.TxtDbName(), dlg.TxtServidor()}) {
        SCOPED_TRACE(box->objectName().toStdString());
        ASSERT_TRUE(box->text().isEmpty());
        const int hint = darkest(*box);
        // The same words plus a dot, so the check compares the same letters drawn once as hint and
        // once as text.
        box->setText(box->placeholderText() + QStringLiteral("."));
        const int typed = darkest(*box);
        // For example, a hint whose darkest dot is 150 against text at 40 differs by 110 and
        // passes; a difference of 60 or less fails.
        EXPECT_GT(hint - typed, 60) << "hint " << hint << ", typed " << typed;
        EXPECT_LT(hint, 200) << "the hint is still there to be read";
        box->clear();
    }
}

TEST_F(AccessDialogTest, EnterWalksTheBoxesAndStopsOnConectarWithoutPressingIt) {
    AccessDialogModel model;
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    dlg.activateWindow();
    testing::saveSnapshot(dlg, "frmAcceso");
    // Each pair is the box pressed and the widget that must hold the focus afterwards; the last
    // step lands on Conectar.
    const std::pair<QWidget*, QWidget*> steps[] = {
        {dlg.TxtUserId(), dlg.TxtUserPassword()},
        {dlg.TxtUserPassword(), dlg.TxtDbName()},
        {dlg.TxtDbName(), dlg.TxtServidor()},
        {dlg.TxtServidor(), dlg.bcAceptar()},
    };
    for (auto [from, to] : steps) {
        SCOPED_TRACE(from->objectName().toStdString());
        from->setFocus();
        // Both the main Return key and the keypad Enter, which Qt reports with KeypadModifier,
        // must move the focus.
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Focus is set again before each key because the previous press moved it away.
            from->setFocus();
            QKeyEvent enter(QEvent::KeyPress, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QApplication::sendEvent(from, &enter);
            EXPECT_EQ(dlg.focusWidget(), to);
        }
    }
    EXPECT_TRUE(dlg.isVisible());
    // Reaching Conectar by Enter does not press it: the dialog stays open and the model is not
    // accepted.
    EXPECT_FALSE(model.Aceptar);
}

TEST_F(AccessDialogTest, ConectarWritesTheSessionAndTheBoxesAndAccepts) {
    AccessDialogModel model;
    model.TxtServidor = "SRV01";
    model.TxtDbName = "EMPRESA";
    model.TxtUserId = "ventas";
    QtOperator op(data::DbPrincipal());
    // Queued before showModal, which does not return until the dialog closes; a handler that
    // returns false leaves any other window it is offered alone.
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        dlg->TxtUserId()->setText(QStringLiteral("operador"));
        dlg->TxtUserPassword()->setText(QString::fromUtf8("clave ñ"));
        // Index 1 is ORACLE, the second platform listed.
        dlg->CboPlataformaDB()->setCurrentIndex(1);
        dlg->bcAceptar()->click();
        return true;
    });
    op.showModal(model);
    EXPECT_TRUE(model.Aceptar);
    EXPECT_EQ(session().UsuarioIngresado, "operador");
    EXPECT_EQ(session().PasswordIngresada, "clave ñ");
    EXPECT_EQ(model.TxtServidor, "SRV01");
    EXPECT_EQ(model.TxtDbName, "EMPRESA");
    // The port is written back as the box shows it, 1433, though the model never set it.
    EXPECT_EQ(model.TxtPuerto, "1433");
    EXPECT_EQ(model.CboPlataformaDB, 1);
}

TEST_F(AccessDialogTest, ConectarNeverHandsAHintOn) {
    AccessDialogModel model;
    model.TxtServidor = "SRV01";
    QtOperator op(data::DbPrincipal());
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        // The focus moves to a box that shows its hint before Conectar is clicked; the hint text
        // must not be taken as the user.
        testing::clickAt(*dlg->TxtUserId()); // the focus on a box showing its hint, then Conectar
        testing::clickAt(*dlg->bcAceptar());
        return true;
    });
    op.showModal(model);
    EXPECT_TRUE(model.Aceptar);
    EXPECT_EQ(model.TxtServidor, "SRV01");
    // An untouched box reaches the model and the session as an empty string, never as its hint.
    EXPECT_EQ(model.TxtDbName, "");
    EXPECT_EQ(session().UsuarioIngresado, "");
    EXPECT_EQ(session().PasswordIngresada, "");
}

TEST_F(AccessDialogTest, CancelarAndEscLeaveAceptarFalseAndTheSessionAlone) {
    struct Case {
        const char* how;
        std::function<void(FrmAcceso&)> cancel;
    };
    const Case cases[] = {
        {"Cancelar", [](FrmAcceso& d) { d.bcCancelar()->click(); }},
        {"Esc",
         [](FrmAcceso& d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d.TxtDbName(), &esc);
         }},
        {"close button", [](FrmAcceso& d) { d.close(); }},
    };
    QtOperator op(data::DbPrincipal());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Set before each case so that a cancel which wrote the session would show here.
        session().UsuarioIngresado = "anterior";
        AccessDialogModel model;
        model.Aceptar = true; // a previous acceptance does not survive a cancel
        model.TxtUserId = "nuevo";
        onNextModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<FrmAcceso*>(w);
            if (!dlg) return false;
            // Each case closes the dialog in its own way: the Cancelar button, Esc sent to a box,
            // or close().
            c.cancel(*dlg);
            return true;
        });
        op.showModal(model);
        EXPECT_FALSE(model.Aceptar);
        EXPECT_EQ(session().UsuarioIngresado, "anterior");
    }
}

} // namespace
} // namespace ocnp::ui

#include "ui/FrmAcceso.h"

#include "base/AccessDialogModel.h"
#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "support/Scripted.h"
#include "ui/QtOperator.h"
#include "ui/QtTestApp.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

namespace ocnp::ui {
namespace {

using testing::onNextModal;
using testing::qtApp;

class AccessDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        resetSession();
        AppPaths::set(appDir.str(), "ocnp");
        // One registered connection, so that Conectar registers nothing (and reaches no server).
        std::ofstream(appDir.file("BASES.TXT"), std::ios::binary) << "OTRA / SRV09,otra,otra,X,srv09:1433\r\n";
    }
    void TearDown() override { resetSession(); }

    ocnp::testing::TempDir appDir;
};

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
    EXPECT_EQ(dlg.TxtPuerto()->text(), QStringLiteral("1433"));
    ASSERT_EQ(dlg.CboPlataformaDB()->count(), 2);
    EXPECT_EQ(dlg.CboPlataformaDB()->itemText(0), QStringLiteral("SQL Server"));
    EXPECT_EQ(dlg.CboPlataformaDB()->itemText(1), QStringLiteral("ORACLE"));
    EXPECT_EQ(dlg.lstBases()->font().family(), QStringLiteral("Segoe UI"));
    ASSERT_EQ(dlg.lstBases()->count(), 1);
    EXPECT_EQ(dlg.lstBases()->item(0)->text(), QStringLiteral("OTRA / SRV09"));
    EXPECT_TRUE(dlg.CmdRegistrar()->isEnabled());
    EXPECT_TRUE(dlg.CmdLineaComando()->isEnabled());
}

TEST_F(AccessDialogTest, EmptyBoxesShowTheirPlaceholderAsText) {
    struct Case {
        std::string value;
        QString user, password, db, server; // what the boxes show
    };
    const Case cases[] = {
        {"", kUserPlaceholder, "", kDbPlaceholder, kServerPlaceholder},
        {"   ", kUserPlaceholder, "", kDbPlaceholder, kServerPlaceholder}, // blanks count as empty
        {"EMPRESA", "EMPRESA", "EMPRESA", "EMPRESA", "EMPRESA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AccessDialogModel model;
        model.TxtUserId = model.TxtUserPassword = model.TxtDbName = model.TxtServidor = c.value;
        FrmAcceso dlg(model, data::DbPrincipal());
        EXPECT_EQ(dlg.TxtUserId()->text(), c.user);
        EXPECT_EQ(dlg.TxtUserPassword()->text(), c.password);
        EXPECT_EQ(dlg.TxtDbName()->text(), c.db);
        EXPECT_EQ(dlg.TxtServidor()->text(), c.server);
    }
}

TEST_F(AccessDialogTest, EmptyingABoxBringsItsPlaceholderBackReadyToBeTypedOver) {
    AccessDialogModel model;
    model.TxtDbName = "EMPRESA";
    model.TxtServidor = "SRV01";
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    dlg.TxtDbName()->setFocus();
    dlg.TxtDbName()->setText("");
    EXPECT_EQ(dlg.TxtDbName()->text(), kDbPlaceholder);
    EXPECT_EQ(dlg.TxtDbName()->selectedText(), kDbPlaceholder);
    EXPECT_EQ(dlg.TxtDbName()->cursorPosition(), 0);
    dlg.TxtServidor()->setText("  ");
    EXPECT_EQ(dlg.TxtServidor()->text(), kServerPlaceholder);
    // Typing over the selected placeholder leaves just what was typed.
    dlg.TxtDbName()->insert(QStringLiteral("OTRA"));
    EXPECT_EQ(dlg.TxtDbName()->text(), QStringLiteral("OTRA"));
}

TEST_F(AccessDialogTest, UserBoxGetsItsPlaceholderWhenItTakesTheFocus) {
    AccessDialogModel model;
    model.TxtUserId = "ventas";
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    dlg.TxtUserId()->setText("");
    EXPECT_EQ(dlg.TxtUserId()->text(), QString()); // no change handler on this box
    dlg.TxtDbName()->setFocus();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(dlg.TxtUserId(), &focusIn);
    EXPECT_EQ(dlg.TxtUserId()->text(), kUserPlaceholder);
}

TEST_F(AccessDialogTest, EnterWalksTheBoxesAndStopsOnConectarWithoutPressingIt) {
    AccessDialogModel model;
    FrmAcceso dlg(model, data::DbPrincipal());
    dlg.show();
    dlg.activateWindow();
    testing::saveSnapshot(dlg, "frmAcceso");
    const std::pair<QWidget*, QWidget*> steps[] = {
        {dlg.TxtUserId(), dlg.TxtUserPassword()},
        {dlg.TxtUserPassword(), dlg.TxtDbName()},
        {dlg.TxtDbName(), dlg.TxtServidor()},
        {dlg.TxtServidor(), dlg.bcAceptar()},
    };
    for (auto [from, to] : steps) {
        SCOPED_TRACE(from->objectName().toStdString());
        from->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            from->setFocus();
            QKeyEvent enter(QEvent::KeyPress, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QApplication::sendEvent(from, &enter);
            EXPECT_EQ(dlg.focusWidget(), to);
        }
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(model.Aceptar);
}

TEST_F(AccessDialogTest, ConectarWritesTheSessionAndTheBoxesAndAccepts) {
    AccessDialogModel model;
    model.TxtServidor = "SRV01";
    model.TxtDbName = "EMPRESA";
    model.TxtUserId = "ventas";
    QtOperator op(data::DbPrincipal());
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        dlg->TxtUserId()->setText(QStringLiteral("operador"));
        dlg->TxtUserPassword()->setText(QString::fromUtf8("clave ñ"));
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
    EXPECT_EQ(model.TxtPuerto, "1433");
    EXPECT_EQ(model.CboPlataformaDB, 1);
}

TEST_F(AccessDialogTest, ConectarHandsAPlaceholderOnAsTheValue) {
    AccessDialogModel model;
    model.TxtServidor = "SRV01";
    QtOperator op(data::DbPrincipal());
    onNextModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<FrmAcceso*>(w);
        if (!dlg) return false;
        dlg->bcAceptar()->click();
        return true;
    });
    op.showModal(model);
    EXPECT_TRUE(model.Aceptar);
    EXPECT_EQ(model.TxtDbName, kDbPlaceholder.toStdString());
    EXPECT_EQ(session().UsuarioIngresado, kUserPlaceholder.toStdString());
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
        session().UsuarioIngresado = "anterior";
        AccessDialogModel model;
        model.Aceptar = true; // a previous acceptance does not survive a cancel
        model.TxtUserId = "nuevo";
        onNextModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<FrmAcceso*>(w);
            if (!dlg) return false;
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

#include "ui/Frmocnp.h"
#include "data/dbdll/DB_Dll.h"

#include "ui/QtTestApp.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using testing::qtApp;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        window = std::make_unique<Frmocnp>(data::DbPrincipal());
        window->onUnload = [this] { ++unloads; };
        window->onConsulta = [this] { ++consultas; };
        window->load();
        // A control of the window, as the viewer's filter boxes will be.
        field = new QLineEdit(window->centralWidget());
        window->show();
        field->setFocus();
    }
    void press(QWidget* target, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    std::unique_ptr<Frmocnp> window;
    QLineEdit* field = nullptr;
    int unloads = 0, consultas = 0;
};

TEST_F(MainWindowTest, CarriesItsCaptionIconAndTheExportError) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Visor de Comprobantes"));
    EXPECT_FALSE(window->windowIcon().isNull());
    window->setExportError("No se pudo abrir el servidor vinculado\r\nVADIREV");
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("No se pudo abrir el servidor vinculado\nVADIREV"));
    testing::saveSnapshot(*window, "Frmocnp");
}

TEST_F(MainWindowTest, EscFromAnyControlUnloadsTheWindowOnce) {
    press(field, Qt::Key_Escape);
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(window->isVisible());
    window->close();
    EXPECT_EQ(unloads, 1);
}

TEST_F(MainWindowTest, F5RunsConsultaOnlyWhileItIsEnabled) {
    EXPECT_FALSE(window->cmdConsulta()->isEnabled());
    press(field, Qt::Key_F5);
    press(window.get(), Qt::Key_F5);
    EXPECT_EQ(consultas, 0);

    window->cmdConsulta()->setEnabled(true);
    press(field, Qt::Key_F5);
    EXPECT_EQ(consultas, 1);

    window->cmdConsulta()->setEnabled(false);
    press(field, Qt::Key_F5);
    EXPECT_EQ(consultas, 1);
    EXPECT_EQ(unloads, 0); // other keys leave the window alone
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, KeysOfOtherWindowsAreNotItsBusiness) {
    QWidget other;
    auto* box = new QLineEdit(&other);
    other.show();
    window->cmdConsulta()->setEnabled(true);
    press(box, Qt::Key_Escape);
    press(box, Qt::Key_F5);
    EXPECT_EQ(unloads, 0);
    EXPECT_EQ(consultas, 0);
}

} // namespace
} // namespace ocnp::ui

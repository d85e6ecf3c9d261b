/*
 * Tests the reconnect window that QtOperator::createReconnectView builds: its starting texts,
 * progress range and flags, its placement, how presses on its buttons set the Cancelar and
 * Reintentar flags while a caller keeps looping, how progress is clamped, and that the window
 * frame cannot close it. Each test makes its own view from the fixture's operator, and form()
 * casts it down to reach the widgets.
 */
#include "ui/frmReconectar.h"

#include "data/dbdll/DB_Dll.h"
#include "ui/QtOperator.h"
#include "ui/QtTestApp.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using testing::qtApp;

class ReconnectWindowTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
    // A dynamic_cast to a reference throws std::bad_cast when the view is some other kind, so the
    // test fails instead of touching a wrong object.
    frmReconectar& form(std::unique_ptr<ReconnectView>& view) { return dynamic_cast<frmReconectar&>(*view); }
    QtOperator op{data::DbPrincipal()};
};

TEST_F(ReconnectWindowTest, LoadsCentredWithNothingPressed) {
    auto view = op.createReconnectView();
    frmReconectar& f = form(view);
    EXPECT_EQ(f.form()->windowTitle(), QStringLiteral("Intentando reconectar con el servidor"));
    EXPECT_EQ(f.lblMensaje()->text(), QStringLiteral("Intentando reconectar con el servidor"));
    EXPECT_EQ(f.lblMensaje()->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(f.prgIntentos()->minimum(), 0);
    EXPECT_EQ(f.prgIntentos()->maximum(), 100);
    EXPECT_EQ(f.prgIntentos()->value(), 0);
    EXPECT_EQ(f.CmdReintentar()->text(), QStringLiteral("Reintentar"));
    EXPECT_EQ(f.cmdCancelar()->text(), QStringLiteral("Cerrar Sistema"));
    EXPECT_FALSE(view->Cancelar);
    EXPECT_FALSE(view->Reintentar);
    view->show();
    EXPECT_TRUE(f.form()->isVisible());
    EXPECT_FALSE(f.form()->isModal());
    // Centred means the frame's centre is exactly the centre of the screen's available area.
    EXPECT_EQ(f.form()->frameGeometry().center(), f.form()->screen()->availableGeometry().center());
}

// The waiting loop shows the window, then keeps working and letting events through; a press on either
// button must reach its flag while the loop runs.
TEST_F(ReconnectWindowTest, ButtonsSetTheirFlagsWhileTheLoopLetsEventsThrough) {
    struct Case {
        const char* button;
        bool cancelar, reintentar;
    };
    const Case cases[] = {{"CmdReintentar", false, true}, {"cmdCancelar", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto view = op.createReconnectView();
        frmReconectar& f = form(view);
        view->setMessage("Intentando reconectar con el servidor...\r\nAbrirRecordset");
        view->setProgress(0);
        view->show();
        QPushButton* button = f.form()->findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        // The click is queued 20 ms ahead, so it can only arrive through the pumpUntil calls
        // inside the loop below.
        QTimer::singleShot(20, button, [button] { button->click(); });
        int attempts = 0;
        // The loop runs at most ten rounds, each adding 10 to the progress and waiting up to 100
        // ms, and a set flag stops it early. So attempts below 10 shows the press got through
        // while the loop was still running.
        for (int i = 1; i <= 10 && !view->Cancelar && !view->Reintentar; ++i) {
            view->setProgress(i * 10);
            view->setRetryEnabled(true); // a pressable Reintentar, as on a cycle's last attempt
            ++attempts;
            testing::pumpUntil([&] { return view->Cancelar || view->Reintentar; }, 100);
        }
        EXPECT_EQ(view->Cancelar, c.cancelar);
        EXPECT_EQ(view->Reintentar, c.reintentar);
        EXPECT_LT(attempts, 10);
        // The "\r\n" that was passed to setMessage shows as a single "\n".
        EXPECT_EQ(f.lblMensaje()->text(),
                  QStringLiteral("Intentando reconectar con el servidor...\nAbrirRecordset"));
        if (c.reintentar) testing::saveSnapshot(*f.form(), "frmReconectar");
    }
}

TEST_F(ReconnectWindowTest, RetryCanBeDisabledAndTheProgressStaysInRange) {
    auto view = op.createReconnectView();
    frmReconectar& f = form(view);
    view->setRetryEnabled(false);
    EXPECT_FALSE(f.CmdReintentar()->isEnabled());
    view->setRetryEnabled(true);
    EXPECT_TRUE(f.CmdReintentar()->isEnabled());
    // Values outside 0..100 are clamped: 250 shows as 100 and -5 shows as 0.
    view->setProgress(250);
    EXPECT_EQ(f.prgIntentos()->value(), 100);
    view->setProgress(-5);
    EXPECT_EQ(f.prgIntentos()->value(), 0);
}

TEST_F(ReconnectWindowTest, TheWindowFrameCannotCloseIt) {
    auto view = op.createReconnectView();
    frmReconectar& f = form(view);
    view->show();
    // close() returns false because the close is refused. The window stays visible and Cancelar
    // stays unset, so only the cmdCancelar button raises it.
    EXPECT_FALSE(f.form()->close());
    EXPECT_TRUE(f.form()->isVisible());
    EXPECT_FALSE(view->Cancelar);
}

} // namespace
} // namespace ocnp::ui

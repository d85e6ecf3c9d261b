#include "ui/FrmMsgBox.h"

#include "base/Clock.h"
#include "ui/QtTestApp.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using testing::pumpUntil;
using testing::qtApp;

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        setClock(&manual);
    }
    void TearDown() override { setClock(nullptr); }
    ManualClock manual{DateTime::fromCivilOrThrow(2026, 12, 8, 10, 0, 0)};
};

TEST_F(MessageWindowTest, LoadSetsCaptionAndMessage) {
    FrmMsgBox w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Aviso al operador"));
    EXPECT_EQ(w.LblMensaje()->text(), QStringLiteral("Atencion!"));
    EXPECT_EQ(w.CmdAceptar()->text(), QStringLiteral("&Aceptar"));
    w.Titulo = "Exportacion";
    w.mensaje = "Procesando sucursal 1";
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Exportacion"));
    EXPECT_EQ(w.LblMensaje()->text(), QStringLiteral("Procesando sucursal 1"));
    w.mensaje = "Procesando sucursal 2";
    w.ActualizarLeyenda();
    EXPECT_EQ(w.LblMensaje()->text(), QStringLiteral("Procesando sucursal 2"));
    testing::saveSnapshot(w, "FrmMsgBox");
}

TEST_F(MessageWindowTest, NoWaitStaysUntilAceptar) {
    for (int espera : {0, -3}) {
        SCOPED_TRACE(espera);
        FrmMsgBox w;
        w.Espera = static_cast<int16_t>(espera);
        w.show();
        QApplication::processEvents();
        manual.advanceMs(3600 * 1000);
        QApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.waiting());
        w.CmdAceptar()->click();
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(MessageWindowTest, TimedWaitHidesOnTheMonotonicClockAndStaysResponsive) {
    struct Case {
        const char* what;
        int16_t espera;
        DateTime start;
    };
    const Case cases[] = {
        {"five seconds", 5, DateTime::fromCivilOrThrow(2026, 12, 8, 10, 0, 0)},
        {"forty seconds", 40, DateTime::fromCivilOrThrow(2026, 12, 8, 10, 0, 0)},
        {"forty seconds across midnight", 40, DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manual.set(c.start);
        FrmMsgBox w;
        w.Espera = c.espera;
        w.mensaje = "antes";
        // Work posted while the wait runs is done during it: the window keeps answering.
        QTimer::singleShot(0, &w, [&w] {
            w.mensaje = "durante";
            w.ActualizarLeyenda();
        });
        const int64_t shownAt = manual.monotonicMs();
        w.show();
        ASSERT_TRUE(pumpUntil([&] { return !w.isVisible(); }, 10000));
        const int64_t waited = manual.monotonicMs() - shownAt;
        EXPECT_GE(waited, c.espera * 1000);
        EXPECT_LT(waited, c.espera * 1000 + 100);
        EXPECT_EQ(w.LblMensaje()->text(), QStringLiteral("durante"));
        EXPECT_FALSE(w.waiting());
    }
}

TEST_F(MessageWindowTest, AceptarDuringTheWaitEndsIt) {
    FrmMsgBox w;
    w.Espera = 30;
    int accepted = 0;
    QObject::connect(&w, &QDialog::accepted, [&] { ++accepted; });
    QTimer::singleShot(0, &w, [&w] { QTimer::singleShot(0, w.CmdAceptar(), &QPushButton::click); });
    const int64_t shownAt = manual.monotonicMs();
    w.show();
    ASSERT_TRUE(pumpUntil([&] { return !w.waiting() && !w.isVisible(); }, 10000));
    EXPECT_EQ(accepted, 1);
    EXPECT_LT(manual.monotonicMs() - shownAt, 30000) << "the wait ended with the window, not at its time";
}

TEST_F(MessageWindowTest, DestroyedDuringTheWaitEndsItQuietly) {
    auto* w = new FrmMsgBox;
    w->Espera = 30;
    QTimer::singleShot(0, w, [w] { QTimer::singleShot(0, w, [w] { delete w; }); });
    QPointer<FrmMsgBox> alive(w);
    w->show();
    ASSERT_TRUE(pumpUntil([&] { return alive.isNull(); }, 10000));
}

} // namespace
} // namespace ocnp::ui

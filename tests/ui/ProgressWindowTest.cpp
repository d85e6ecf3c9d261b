/*
 * Drives Dll_Display through CartelInicio, CartelMostrar and CartelCerrar, and checks the
 * Lbf_CtrlDisplay window it creates. CartelInicio opens the window, with or without a cancel
 * button. CartelMostrar updates up to three lines and reports the cancel state through its flag.
 * CartelCerrar closes the window, after which window() is null. The fixture installs a QtOperator
 * as the operator for each test, and TearDown closes the display and clears the operator, so a
 * test that fails midway leaves no window behind.
 */
#include "ui/Lbf_CtrlDisplay.h"

#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "data/dbdll/DB_Dll.h"
#include "ui/QtOperator.h"
#include "ui/QtTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace ocnp::ui {
namespace {

using testing::qtApp;

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        setOperator(&op);
    }
    void TearDown() override {
        display.CartelCerrar();
        setOperator(nullptr);
    }
    // Throws instead of returning null, so a display without a Qt window fails the test with a
    // message instead of crashing it.
    Lbf_CtrlDisplay& window() {
        auto* w = dynamic_cast<Lbf_CtrlDisplay*>(display.window());
        if (!w) throw std::runtime_error("the display has no Qt window");
        return *w;
    }
    QtOperator op{data::DbPrincipal()};
    Dll_Display display;
};

TEST_F(ProgressWindowTest, OpensCentredAnimatedAndShowsItsLines) {
    display.CartelInicio("Conectando Base de Datos", true);
    Lbf_CtrlDisplay& w = window();
    QWidget* form = w.form();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Conectando Base de Datos"));
    // The title shows in a title bar of its own; the window has no close button.
    EXPECT_FALSE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // An opacity of 200 out of 255, about 0.78.
    EXPECT_NEAR(form->windowOpacity(), 200.0 / 255.0, 0.01);
    // At 15 twips per pixel, 7845 / 15 = 523 and 2790 / 15 = 186.
    EXPECT_EQ(form->size(), QSize(523, 186)); // 7845 x 2790 twips
    // Centred; a title bar may move the frame by a pixel or two.
    const QPoint off = form->frameGeometry().center() - form->screen()->availableGeometry().center();
    // Allows a total offset of up to 4 pixels across both axes.
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
    EXPECT_TRUE(w.timer()->isActive());
    EXPECT_EQ(w.timer()->interval(), 100);

    bool cancelled = true;
    // cancelled starts true, so the check below proves that CartelMostrar writes false when no
    // cancel has been pressed. The third line checks that CRLF becomes a newline and that "<b>"
    // stays literal text.
    display.CartelMostrar(cancelled, Variant("Iniciando Aplicacion"), Variant("ocnp"),
                          Variant("Espere por favor\r\n<b>"));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(w.line(0)->text(), QStringLiteral("Iniciando Aplicacion"));
    EXPECT_EQ(w.line(1)->text(), QStringLiteral("ocnp"));
    EXPECT_EQ(w.line(2)->text(), QStringLiteral("Espere por favor\n<b>"));
    EXPECT_EQ(w.line(2)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.line(0)->font().bold());
    testing::saveSnapshot(*form, "Lbf_CtrlDisplay");

    display.CartelMostrar(cancelled, Variant("Paso 2"));
    EXPECT_EQ(w.line(0)->text(), QStringLiteral("Paso 2"));
    EXPECT_EQ(w.line(1)->text(), QStringLiteral("ocnp")); // lines not given keep their text
    // std::nullopt leaves a line as it is, while a null Variant clears it.
    display.CartelMostrar(cancelled, std::nullopt, Variant::null());
    EXPECT_EQ(w.line(1)->text(), QString());

    display.CartelCerrar();
    EXPECT_EQ(display.window(), nullptr);
}

// The caption "Abortado" marks a cancel that has been pressed. Each later CartelMostrar reports
// true until CartelCerrar, and a new CartelInicio starts again from "&Cancelar".
TEST_F(ProgressWindowTest, CancelCaptionIsTheCancelFlagUntilTheWindowCloses) {
    display.CartelInicio("Procesando", true);
    QPushButton* cancel = window().cancelButton();
    EXPECT_FALSE(cancel->isHidden());
    EXPECT_EQ(cancel->text(), QStringLiteral("&Cancelar"));

    bool cancelled = true;
    display.CartelMostrar(cancelled);
    EXPECT_FALSE(cancelled);

    cancel->click();
    EXPECT_EQ(cancel->text(), QStringLiteral("Abortado"));
    display.CartelMostrar(cancelled);
    EXPECT_TRUE(cancelled);

    cancel->click(); // a second press changes nothing
    EXPECT_EQ(cancel->text(), QStringLiteral("Abortado"));
    display.CartelMostrar(cancelled, Variant("otra linea"));
    EXPECT_TRUE(cancelled);

    // The next operation starts with a fresh window.
    display.CartelCerrar();
    display.CartelInicio("Procesando", true);
    EXPECT_EQ(window().cancelButton()->text(), QStringLiteral("&Cancelar"));
    display.CartelMostrar(cancelled);
    EXPECT_FALSE(cancelled);
}

TEST_F(ProgressWindowTest, WithoutCancelTheButtonIsHiddenAndNothingIsCancelled) {
    display.CartelInicio("Conectando Base de Datos", false);
    EXPECT_TRUE(window().cancelButton()->isHidden());
    bool cancelled = true;
    display.CartelMostrar(cancelled, Variant("linea"));
    EXPECT_FALSE(cancelled);
}

TEST_F(ProgressWindowTest, TheTitleBarCloseIsTheOperatorsCancelarAndNeverHidesTheWork) {
    struct Case {
        const char* what;
        bool cancellable;
        bool cancelledAfterClose;
    } cases[] = {
        {"work with Cancelar: closing is Cancelar", true, true},
        {"work without Cancelar: closing is not offered", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        display.CartelInicio("Exportando", c.cancellable);
        QWidget* form = window().form();
        ASSERT_TRUE(form->isVisible());
        EXPECT_FALSE(form->close()) << "the close is refused: the work closes its own window";
        EXPECT_TRUE(form->isVisible()) << "the work goes on in view until it stops";
        // cancelled starts as the opposite of the expected result, so the check passes only if
        // CartelMostrar sets it. The close is refused in both cases, but it counts as Cancelar
        // only when the window has a cancel button.
        bool cancelled = !c.cancelledAfterClose;
        display.CartelMostrar(cancelled);
        EXPECT_EQ(cancelled, c.cancelledAfterClose);
        display.CartelCerrar();
        EXPECT_EQ(display.window(), nullptr);
    }
}

// A window manager offers a minimize button whatever the window asks (openbox does); minimized, the
// display would leave the work running unseen, with no Cancelar to reach.
TEST_F(ProgressWindowTest, MinimizingTheDisplayNeverHidesTheWork) {
    for (const bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable ? "with Cancelar" : "without Cancelar");
        display.CartelInicio("Cargando Detalle", cancellable);
        QWidget* form = window().form();
        ASSERT_TRUE(form->isVisible());
        EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        // The window is minimized directly, the way a window manager's own button would do it. The
        // following CartelMostrar and event processing must bring it back without setting the
        // cancel flag.
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
        bool cancelled = true;
        display.CartelMostrar(cancelled); // the work's next update lets events run
        QApplication::processEvents();
        EXPECT_FALSE(form->isMinimized()) << "the display came back at once";
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(cancelled) << "minimizing is not Cancelar";
        display.CartelCerrar();
    }
}

TEST_F(ProgressWindowTest, ShowingTheDisplayLeavesTheKeyboardWhereTheOperatorWorks) {
    QWidget main;
    auto* list = new QLineEdit(&main);
    main.show();
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    list->setFocus();
    // Waits until the line edit really has the focus, so the later checks compare against a known
    // starting point.
    ASSERT_TRUE(testing::pumpUntil([&] { return list->hasFocus(); }));
    display.CartelInicio("Cargando Detalle", true);
    QApplication::processEvents();
    EXPECT_TRUE(window().form()->isVisible());
    // What the window system is told: show it without activating it, and never give it the keyboard.
    EXPECT_TRUE(window().form()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window().form()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // The offscreen platform activates every window it shows; a real one (X11, Windows) keeps the
    // operator's window active.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_EQ(QApplication::activeWindow(), &main);
        EXPECT_EQ(QApplication::focusWidget(), list);
    }
    display.CartelCerrar();
}

TEST_F(ProgressWindowTest, PressingCancelIsSeenThroughTheEventsCartelMostrarLetsRun) {
    ManualClock clock(DateTime::fromCivilOrThrow(2024, 5, 1));
    Clock& previous = ocnp::clock();
    setClock(&clock);
    display.CartelInicio("Procesando", true);
    QPushButton* cancel = window().cancelButton();
    // The click is queued on a zero timer, so it can happen only while CartelMostrar lets events
    // run.
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    bool cancelled = false;
    // Each pass advances the manual clock by one refresh interval before calling CartelMostrar.
    // The loop stops as soon as the cancel is seen, or after 200 passes.
    for (int i = 0; i < 200 && !cancelled; ++i) {
        clock.advanceMs(Dll_Display::kRefreshMs);
        display.CartelMostrar(cancelled, Variant(i));
    }
    setClock(&previous);
    EXPECT_TRUE(cancelled);
}

// Pictures are numbered from 1 to kFrames, and neighbouring pictures must differ. Picture 1 shows
// before the first tick, and tick t shows picture (t - 1) % kFrames + 1, so tick kFrames + 1 shows
// picture 1 again. frameCounter always stays below kFrames.
TEST_F(ProgressWindowTest, AnimationCyclesThroughTwelvePictures) {
    display.CartelInicio("Procesando", false);
    Lbf_CtrlDisplay& w = window();
    for (int n = 1; n < Lbf_CtrlDisplay::kFrames; ++n)
        EXPECT_NE(w.picture(n).toImage(), w.picture(n + 1).toImage()) << "pictures " << n << " and " << n + 1;
    EXPECT_EQ(w.image()->pixmap().cacheKey(), w.picture(1).cacheKey()); // before the first tick
    for (int tick = 1; tick <= 2 * Lbf_CtrlDisplay::kFrames; ++tick) {
        w.nextFrame();
        const int expected = (tick - 1) % Lbf_CtrlDisplay::kFrames + 1;
        ASSERT_EQ(w.image()->pixmap().cacheKey(), w.picture(expected).cacheKey()) << "tick " << tick;
        ASSERT_LT(w.frameCounter(), Lbf_CtrlDisplay::kFrames);
    }
    display.CartelCerrar();
}

} // namespace
} // namespace ocnp::ui

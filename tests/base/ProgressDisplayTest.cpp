// The progress display: lines kept or replaced, the cancel flag, and the throttle that keeps a long
// loop from being slowed by repaints.
#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "base/StatementPoll.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ocnp;

namespace {

class ProgressDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { setClock(&clock_); }
    void TearDown() override {
        display.CartelCerrar();
        setClock(nullptr);
    }
    HeadlessProgressWindow& window() { return *static_cast<HeadlessProgressWindow*>(display.window()); }

    ManualClock clock_{DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 59)};
    ocnp::testing::ScriptedOperator op;
    Dll_Display display;
};

TEST_F(ProgressDisplayTest, RepaintsAndProcessesEventsAtMostEveryFiftyMilliseconds) {
    display.CartelInicio("Cargando", true);
    bool cancel = false;
    for (int i = 0; i < 10000; ++i) display.CartelMostrar(cancel, Variant("linea"), Variant(i));
    EXPECT_EQ(window().repaints, 1);
    EXPECT_EQ(op.eventsProcessed, 1);
    EXPECT_EQ(window().lines[1], "9999") << "the lines are always current";
    clock_.advanceMs(49);
    display.CartelMostrar(cancel);
    EXPECT_EQ(window().repaints, 1);
    clock_.advanceMs(1);
    display.CartelMostrar(cancel);
    EXPECT_EQ(window().repaints, 2);
    EXPECT_EQ(op.eventsProcessed, 2);
}

TEST_F(ProgressDisplayTest, LinesNotGivenKeepTheirTextAndNullIsEmpty) {
    bool cancel = true;
    display.CartelMostrar(cancel, Variant("uno"), Variant("dos"), Variant("tres"));
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(window().shown) << "an update on a closed display does not show it";
    display.CartelMostrar(cancel, Variant::null());
    EXPECT_EQ(window().lines[0], "");
    EXPECT_EQ(window().lines[1], "dos");
    EXPECT_EQ(window().lines[2], "tres");
}

TEST_F(ProgressDisplayTest, CancelIsSeenAndDoesNotSurviveClosing) {
    display.CartelInicio("Cargando", true);
    bool cancel = false;
    window().pressCancel();
    display.CartelMostrar(cancel);
    EXPECT_TRUE(cancel);
    display.CartelMostrar(cancel);
    EXPECT_TRUE(cancel) << "stays pressed";
    display.CartelCerrar();
    EXPECT_EQ(display.window(), nullptr);
    display.CartelCerrar(); // closing twice is harmless
    display.CartelInicio("Otra vez", false);
    display.CartelMostrar(cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(window().cancelVisible);
    EXPECT_EQ(window().caption, "Otra vez");
}

} // namespace

namespace {

// The events a progress update lets run close the display and open a new one, as a second routine
// started from those events would.
class ClosingOperator : public ocnp::testing::ScriptedOperator {
public:
    explicit ClosingOperator(Dll_Display& d) : display_(d) {}
    void processEvents() override {
        ++eventsProcessed;
        if (auto* w = dynamic_cast<HeadlessProgressWindow*>(display_.window())) w->pressCancel();
        display_.CartelCerrar();
        display_.CartelInicio("Otro", true);
    }

private:
    Dll_Display& display_;
};

TEST(ProgressDisplayEvents, AWindowClosedByTheEventsItLetsRunIsNotUsedAfterwards) {
    ManualClock clock{DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 59)};
    setClock(&clock);
    Dll_Display display;
    {
        ClosingOperator op(display);
        display.CartelInicio("Cargando", true);
        bool cancel = false;
        // The update reads the cancel flag of the window it showed (the sanitizer build would report
        // a read of the window freed by the events), not that of the window opened meanwhile.
        display.CartelMostrar(cancel, Variant("linea"));
        EXPECT_TRUE(cancel);
        ASSERT_NE(display.window(), nullptr);
        EXPECT_EQ(static_cast<HeadlessProgressWindow*>(display.window())->caption, "Otro");
        display.CartelCerrar();
    }
    setClock(nullptr);
}

// A long statement calls the poll that an open display installs: it runs events and reports cancel.
TEST(ProgressDisplayEvents, AnOpenDisplayPollsLongStatements) {
    ManualClock clock{DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 59)};
    setClock(&clock);
    ocnp::testing::ScriptedOperator op;
    Dll_Display display;
    EXPECT_FALSE(pollStatement());
    display.CartelInicio("Cargando", true);
    EXPECT_FALSE(pollStatement());
    EXPECT_EQ(op.eventsProcessed, 1);
    static_cast<HeadlessProgressWindow*>(display.window())->pressCancel();
    EXPECT_TRUE(pollStatement());
    display.CartelCerrar();
    EXPECT_FALSE(pollStatement()); // closed: statements are no longer polled
    setClock(nullptr);
}

// A helper thread that runs statements (a login made ahead) never drives the display, which belongs to
// the user-interface thread: its statements are not polled while the display's are.
TEST(ProgressDisplayEvents, AThreadThatSaysSoIsNeverPolled) {
    int polls = 0;
    const StatementPoll previous = setStatementPoll([&] {
        ++polls;
        return true;
    });
    bool installedThere = true, cancelledThere = true;
    std::thread([&] {
        const NoStatementPollHere unpolled;
        installedThere = statementPollInstalled();
        cancelledThere = pollStatement(StatementWait::Server);
    }).join();
    EXPECT_FALSE(installedThere);
    EXPECT_FALSE(cancelledThere);
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(statementPollInstalled());
    EXPECT_TRUE(pollStatement());
    EXPECT_EQ(polls, 1);
    setStatementPoll(previous);
}

} // namespace

namespace {

// Work without a display of its own: quick statements show nothing; a long one runs events every 50 ms,
// opens the display after 400 ms, and its Cancelar (or a close asked for before it opened) abandons it.
TEST(StatementWatchTest, QuickWorkShowsNothingLongWorkOpensTheDisplayAndCancelAbandonsIt) {
    ManualClock clock{DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 59)};
    setClock(&clock);
    ocnp::testing::ScriptedOperator op;
    Dll_Display display;
    {
        StatementWatch watch(display, "Eliminando");
        EXPECT_FALSE(pollStatement());
        EXPECT_EQ(op.eventsProcessed, 0) << "a statement that polls at once runs no events";
        clock.advanceMs(50);
        EXPECT_FALSE(pollStatement());
        EXPECT_EQ(op.eventsProcessed, 1);
        clock.advanceMs(349);
        EXPECT_FALSE(pollStatement());
        EXPECT_EQ(op.eventsProcessed, 2);
        EXPECT_EQ(display.window(), nullptr) << "no window before 400 ms";
        clock.advanceMs(1);
        EXPECT_FALSE(pollStatement());
        ASSERT_NE(display.window(), nullptr);
        auto& w = *static_cast<HeadlessProgressWindow*>(display.window());
        EXPECT_TRUE(w.shown);
        EXPECT_TRUE(w.cancelVisible);
        EXPECT_EQ(w.caption, "Eliminando");
        w.pressCancel();
        EXPECT_TRUE(pollStatement());
        EXPECT_TRUE(watch.cancelled());
        EXPECT_TRUE(pollStatement()) << "later statements are abandoned at once";
    }
    EXPECT_EQ(display.window(), nullptr) << "the watch closes the display it opened";
    EXPECT_FALSE(pollStatement());

    EXPECT_FALSE(StatementWatch::cancelCurrent());
    {
        StatementWatch watch(display, "Cargando Detalle");
        EXPECT_TRUE(StatementWatch::cancelCurrent());
        EXPECT_TRUE(pollStatement());
        EXPECT_EQ(display.window(), nullptr);
    }
    EXPECT_FALSE(pollStatement());
    setClock(nullptr);
}

} // namespace

namespace {

// A statement held up says, after a moment, what it waits for and how long; the work's own lines come
// back with its next update. A display without Cancelar does not offer it.
TEST(StatementWaitWords, AHeldUpStatementSaysWhatItWaitsForUntilTheWorkGoesOn) {
    ManualClock clock{DateTime::fromCivilOrThrow(2026, 12, 8, 23, 59, 59)};
    setClock(&clock);
    ocnp::testing::ScriptedOperator op;
    struct Case {
        StatementWait what;
        bool cancellable;
        const char* reason;
    } cases[] = {
        {StatementWait::Lock, true, "Otro programa tiene bloqueados estos datos"},
        {StatementWait::Server, false, "El servidor no responde todavía (ocupado o con datos bloqueados)"},
        {StatementWait::Computing, true, "La base de datos sigue trabajando"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Dll_Display display;
        display.CartelInicio(c.cancellable ? "Cargando" : "Conectando Base de Datos", c.cancellable);
        bool cancel = false;
        display.CartelMostrar(cancel, Variant("Iniciando Aplicacion"), Variant("ocnp"), Variant("Espere por favor"));
        auto& w = *static_cast<HeadlessProgressWindow*>(display.window());
        EXPECT_FALSE(pollStatement(c.what));
        clock.advanceMs(399);
        EXPECT_FALSE(pollStatement(c.what));
        EXPECT_EQ(w.lines[1], "ocnp") << "a short wait says nothing";
        clock.advanceMs(2600);
        EXPECT_FALSE(pollStatement(c.what));
        EXPECT_EQ(w.lines[0], "Iniciando Aplicacion");
        EXPECT_EQ(w.lines[1], c.reason);
        EXPECT_EQ(w.lines[2], c.cancellable ? "Esperando hace 2 s - Cancelar deja de esperar" : "Esperando hace 2 s");
        display.CartelMostrar(cancel);
        EXPECT_EQ(w.lines[1], "ocnp");
        EXPECT_EQ(w.lines[2], "Espere por favor");
        // The next statement's wait is counted from its own start.
        clock.advanceMs(5000);
        EXPECT_FALSE(pollStatement(c.what));
        EXPECT_EQ(w.lines[1], "ocnp");
        display.CartelCerrar();
    }
    // Work without a display of its own names itself in the first line once the display opens.
    Dll_Display display;
    {
        StatementWatch watch(display, "Eliminando", "Eliminando las líneas marcadas");
        EXPECT_FALSE(pollStatement(StatementWait::Lock));
        clock.advanceMs(StatementWatch::kOpenAfterMs);
        EXPECT_FALSE(pollStatement(StatementWait::Lock));
        auto& w = *static_cast<HeadlessProgressWindow*>(display.window());
        EXPECT_EQ(w.caption, "Eliminando");
        EXPECT_EQ(w.lines[0], "Eliminando las líneas marcadas");
        EXPECT_EQ(w.lines[1], "Otro programa tiene bloqueados estos datos");
        EXPECT_EQ(w.lines[2], "Esperando hace 0 s - Cancelar deja de esperar");
    }
    setClock(nullptr);
}

} // namespace

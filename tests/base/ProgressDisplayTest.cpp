// The progress display: lines kept or replaced, the cancel flag, and the throttle that keeps a long
// loop from being slowed by repaints.
#include "base/Clock.h"
#include "base/ProgressDisplay.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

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

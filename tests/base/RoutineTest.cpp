/*
 * Tests Routine, which runs labelled steps and asks its handler what to do when one throws. Retry
 * runs that step again, Next skips it, and Leave ends the routine so run returns false. threeSteps
 * plays one scenario as a list of steps and as a body that calls step, and both forms are checked
 * against the same table. Other tests cover nested routines, ProcessEnded passing through every
 * handler except containAll, the handler running inside the active catch, and the ErrorInfo that
 * skipOnError and a routine report for each kind of thrown value.
 */
#include "base/Steps.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ocnp {
namespace {

// A routine of three labelled steps whose middle one fails `failures` times; the handler gives `answer`.
struct Outcome {
    bool completed;
    // A failing attempt never reaches its push, so it is not recorded here.
    std::vector<std::string> ran; // every run of a step that reached its end, in order
    // Counts every entry to the middle step, failing ones included.
    int attemptsOfMiddle;
    std::string failedStep;
};

// left counts the remaining failures down. With Retry and two failures, the middle step throws
// twice and passes on its third attempt, so attemptsOfMiddle is 3.
Outcome threeSteps(StepAnswer answer, int failures, bool asBody) {
    Outcome o{false, {}, 0, ""};
    int left = failures;
    Routine r("prueba", [&](const ErrorInfo& e) {
        EXPECT_EQ(e.number, 13);
        return answer; // a retried step fails `failures` times, then runs
    });
    auto first = [&] { o.ran.push_back("first"); };
    auto middle = [&] {
        ++o.attemptsOfMiddle;
        if (left > 0) {
            --left;
            throw RaisedError(13, "No coinciden los tipos");
        }
        o.ran.push_back("middle");
    };
    auto last = [&] { o.ran.push_back("last"); };
    if (asBody) {
        o.completed = r.run([&] {
            r.step("first", first);
            r.step("middle", middle);
            r.step("last", last);
        });
    } else {
        // The list form takes (name, callable) pairs and runs them in order.
        o.completed = r.run({{"first", first}, {"middle", middle}, {"last", last}});
    }
    // Read after run returns. The table shows it still names "middle" even when a retry finally
    // succeeded.
    o.failedStep = r.failedStep();
    return o;
}

TEST(Routine, RetryRunsExactlyTheFailedStepIgnoreSkipsItLeaveEndsTheRoutine) {
    struct Case {
        const char* name;
        StepAnswer answer;
        int failures;
        bool completed;
        std::vector<std::string> ran;
        int attemptsOfMiddle;
        const char* failedStep;
    };
    // "ignore" answers Next, so only first and last run. "leave" stops after first and run returns
    // false. "no error" never calls the handler, so failedStep stays empty.
    const Case cases[] = {
        {"no error", StepAnswer::Leave, 0, true, {"first", "middle", "last"}, 1, ""},
        {"retry twice", StepAnswer::Retry, 2, true, {"first", "middle", "last"}, 3, "middle"},
        {"ignore", StepAnswer::Next, 1, true, {"first", "last"}, 1, "middle"},
        {"leave", StepAnswer::Leave, 1, false, {"first"}, 1, "middle"},
    };
    // The same table is run for the list form and the body form.
    for (bool asBody : {false, true}) {
        for (const auto& c : cases) {
            const Outcome o = threeSteps(c.answer, c.failures, asBody);
            const std::string context = std::string(c.name) + (asBody ? " (body)" : " (list)");
            EXPECT_EQ(o.completed, c.completed) << context;
            EXPECT_EQ(o.ran, c.ran) << context;
            EXPECT_EQ(o.attemptsOfMiddle, c.attemptsOfMiddle) << context;
            EXPECT_EQ(o.failedStep, c.failedStep) << context;
        }
    }
}

// The inner Leave skips the rest of the inner body and makes inner.run return false. That return
// is normal, so the outer step succeeds, the outer handler is never asked, and "next" still runs.
TEST(Routine, LeavingAnInnerRoutineEndsOnlyThatOne) {
    Routine outer("fuera", [](const ErrorInfo&) { return StepAnswer::Leave; });
    std::vector<std::string> ran;
    bool innerCompleted = true;
    const bool outerCompleted = outer.run([&] {
        outer.step("inner", [&] {
            Routine inner("dentro", [](const ErrorInfo&) { return StepAnswer::Leave; });
            innerCompleted = inner.run([&] {
                inner.step("fails", [] { throw std::runtime_error("x"); });
                ran.push_back("after the failure");
            });
        });
        outer.step("next", [&] { ran.push_back("next"); });
    });
    EXPECT_FALSE(innerCompleted);
    EXPECT_TRUE(outerCompleted);
    EXPECT_EQ(ran, std::vector<std::string>{"next"});
}

// ProcessEnded is not handled as an error: it escapes run, ignoringErrors and skipOnError, and
// handled stays 0.
TEST(Routine, AProcessEndPassesThroughEveryAnswerAndEveryCatchAll) {
    int handled = 0;
    Routine r("fin", [&](const ErrorInfo&) {
        ++handled;
        return StepAnswer::Next;
    });
    EXPECT_THROW(r.run({{"ends", [] { throw ProcessEnded{3}; }}}), ProcessEnded);
    EXPECT_THROW(Routine::ignoringErrors("fin").run({{"ends", [] { throw ProcessEnded{3}; }}}), ProcessEnded);
    EXPECT_THROW(skipOnError([] { throw ProcessEnded{3}; }), ProcessEnded);
    EXPECT_EQ(handled, 0);
    // Where nothing may escape, not even a process end does.
    EXPECT_NO_THROW(containAll([] { throw ProcessEnded{3}; }));
}

TEST(Routine, TheHandlerRunsInsideTheCatchBlock) {
    // It reads the error and may raise it again to the routine's caller.
    Routine r("relanza", [](const ErrorInfo& e) -> StepAnswer {
        // A bare throw is valid only while an exception is being handled. It works because the
        // handler is called inside the catch block, so error 94 leaves run as the original
        // RaisedError.
        if (e.number == 94) throw;
        return StepAnswer::Next;
    });
    EXPECT_THROW(r.run({{"null", [] { throw RaisedError(94, "Uso no válido de Null"); }}}), RaisedError);

    std::map<long, int> seen;
    // catchAll returns false when the action throws, and it calls its second callable while
    // currentError() still describes the error. std::overflow_error is numbered 6 there.
    EXPECT_FALSE(catchAll([] { throw std::overflow_error("Desbordamiento"); },
                          [&] { ++seen[currentError().number]; }));
    // With no throw, catchAll returns true and does not call the callable, so seen never gains key
    // 0.
    EXPECT_TRUE(catchAll([] {}, [&] { ++seen[0]; }));
    EXPECT_EQ(seen, (std::map<long, int>{{6, 1}}));
}

// Each kind of failure a step may raise: what runs next, and what is said about it. skipOnError passes it
// over in silence; a routine's handler is told the error as the system numbers it, and Next goes on.
TEST(SkipOnError, EveryKindOfFailureIsPassedOverInSilenceAndTheNextStatementRuns) {
    // number, description and detail are what the handler must receive. A standard exception
    // becomes kErrInternal with its what() text as detail, and any other thrown value gets a fixed
    // detail text.
    struct Case {
        const char* what;
        std::function<void()> action;
        bool ranToEnd;
        // What a routine's handler is told (no call when the step succeeds).
        long number;
        const char* description;
        const char* detail;
    };
    const Case cases[] = {
        {"succeeds", [] {}, true, 0, "", ""},
        {"our error", [] { throw RaisedError(76, "No se encontro la carpeta del escritorio"); }, false, 76,
         "No se encontro la carpeta del escritorio", ""},
        {"a standard exception", [] { throw std::runtime_error("disco lleno"); }, false, kErrInternal,
         "Error interno", "disco lleno"},
        {"anything else", [] { throw 42; }, false, kErrInternal, "Error interno", "excepción desconocida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ocnp::testing::ScriptedOperator op;
        std::vector<std::string> ran;
        ::testing::internal::CaptureStderr();
        const bool ranToEnd = skipOnError([&] {
            c.action();
            // Reached only when the action returned normally, so "step" marks a completed run.
            ran.push_back("step");
        });
        ran.push_back("next");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ranToEnd, c.ranToEnd);
        const std::vector<std::string> expected =
            c.ranToEnd ? std::vector<std::string>{"step", "next"} : std::vector<std::string>{"next"};
        EXPECT_EQ(ran, expected);
        EXPECT_TRUE(op.asked.empty());

        std::vector<ErrorInfo> told;
        ran.clear();
        Routine r("prueba", [&](const ErrorInfo& e) {
            told.push_back(e);
            return StepAnswer::Next;
        });
        // With Next, run returns true even when a step failed. failedStep names "step" only in
        // that case.
        EXPECT_TRUE(r.run({{"step", c.action}, {"next", [&] { ran.push_back("next"); }}}));
        EXPECT_EQ(ran, std::vector<std::string>{"next"});
        EXPECT_EQ(r.failedStep(), c.ranToEnd ? "" : "step");
        ASSERT_EQ(told.size(), c.ranToEnd ? 0u : 1u);
        if (!told.empty()) {
            EXPECT_EQ(told[0].number, c.number);
            EXPECT_EQ(told[0].description, c.description);
            EXPECT_EQ(told[0].detail, c.detail);
        }
    }
}

} // namespace
} // namespace ocnp

#pragma once
// The system's routines treat errors step by step: an error handler decides whether the failing
// step runs again (answer 4, retry), the routine goes on with the next step (5, ignore) or leaves
// (any other answer). `Routine` gives that shape to C++ code, and `catchAll` is the one catch-all
// of the program: a process end always passes through both. "Try this, and go on" is said one way:
// `skipOnError` for a statement whose failure nobody hears of, a `Routine` for steps under a handler.
#include "base/Operator.h"
#include "base/Process.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ocnp {

// A run-time error as the system raises it: a number, a description and a source.
class RaisedError : public std::runtime_error {
public:
    RaisedError(long number, std::string description, std::string source = "ocnp")
        : std::runtime_error(description), number_(number), description_(std::move(description)),
          source_(std::move(source)) {}
    long number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }
    // Words of the system or engine behind the error, for the error log only (the operator reads
    // the description).
    const std::string& detail() const { return detail_; }
    RaisedError& withDetail(std::string text) {
        detail_ = std::move(text);
        return *this;
    }

private:
    long number_;
    std::string description_;
    std::string source_;
    std::string detail_;
};

// Invalid procedure call or argument.
constexpr long kErrInvalidArgument = 5;
// Out of memory.
constexpr long kErrOutOfMemory = 7;
// Internal error: a failure the program did not raise itself.
constexpr long kErrInternal = 51;

// The error being handled (call inside a catch block). The program's own errors keep their number and
// text (its overflow and division-by-zero exceptions are errors 6 and 11, a text file that cannot be
// used error 75). Anything else is unexpected: error 7 "Memoria insuficiente" when memory ran out,
// error 51 "Error interno" otherwise, with the exception's own text in `detail` for the error log.
// Never error 5: only the program raises that one, and start-up skips a step on it.
ErrorInfo currentError();

enum class StepAnswer { Retry, Next, Leave };
// Maps a dialog answer onto what the routine does: 4 retry, 5 next, anything else leave.
inline StepAnswer stepAnswerFor(int answer) {
    return answer == kRetry ? StepAnswer::Retry : (answer == kIgnore ? StepAnswer::Next : StepAnswer::Leave);
}

namespace detail {
// What Routine::step throws to end the body of the routine being left; only that routine's run()
// stops it.
struct RoutineLeft {
    const void* routine;
};
} // namespace detail

// The one catch-all. Runs `action`; when it raises an error, `onError` runs inside the handler (so that
// currentError() reads the error and `throw;` raises it again) and the call returns false. A process
// end, and a routine being left, always pass through. True when `action` ran to its end.
template <class Action, class OnError> bool catchAll(Action&& action, OnError&& onError) {
    try {
        action();
        return true;
    } catch (const ProcessEnded&) {
        throw;
    } catch (const detail::RoutineLeft&) {
        throw;
    } catch (...) {
        onError();
        return false;
    }
}
// Try this, and go on: runs `action`; an error it raises is passed over in silence (nothing is logged
// or shown) and the caller goes on with its next statement. A process end, and a routine being left,
// pass through. True when `action` ran to its end. Where a failure is reported or changes what runs
// next, a Routine's handler (or catchAll's) says so.
template <class Action> bool skipOnError(Action&& action) {
    return catchAll(std::forward<Action>(action), [] {});
}

// Destructors and thread boundaries, where nothing may escape: whatever `action` raises stops here,
// a process end included (it cannot unwind through a destructor or out of a thread). `onError` runs
// inside the handler (a thread hands std::current_exception() on from there). True when `action` ran
// to its end.
template <class Action, class OnError> bool containAll(Action&& action, OnError&& onError) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        onError();
        return false;
    }
}
template <class Action> bool containAll(Action&& action) noexcept {
    return containAll(std::forward<Action>(action), [] {});
}

// Clean-up that must run whatever `action` raises, a process end included, before the error goes on
// unchanged: `cleanUp` runs inside the handler, then the error is raised again.
template <class Action, class CleanUp> void cleanUpOnError(Action&& action, CleanUp&& cleanUp) {
    try {
        action();
    } catch (...) {
        cleanUp();
        throw;
    }
}

// A resumable routine: labelled steps run in order under one error handler. When a step raises an
// error, the handler (called inside the catch block, with the error) answers Retry to run exactly that
// step again, Next to skip exactly it and go on, or Leave to leave the routine. A handler that keeps
// saying Retry is the operator's choice, as in the system.
//
// Steps in a list:                       Steps among loops and branches:
//   Routine r("Cfg", onError);             Routine r("CargarOC", onError);
//   r.run({{"open", [&] { ... }},          r.run([&] {
//          {"read", [&] { ... }}});            r.step("open", [&] { ... });
//                                              while (...) r.step("row", [&] { ... });
//                                          });
class Routine {
public:
    using Handler = std::function<StepAnswer(const ErrorInfo&)>;
    struct Step {
        std::string_view label;
        std::function<void()> action;
    };

    Routine(std::string name, Handler onError);
    // A routine whose failing steps are skipped: every step runs, whatever the others raised.
    static Routine ignoringErrors(std::string name);

    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    Routine(Routine&&) = default;

    // Runs the steps in order. True when every step ran or was skipped, false when the handler said Leave.
    bool run(std::initializer_list<Step> steps);
    // Runs a body that calls step() for each of its steps. True when the body ran to its end, false when
    // the handler said Leave at one of its steps (the body ends there).
    bool run(const std::function<void()>& body);
    // One step of the body run(body) runs.
    void step(std::string_view label, const std::function<void()>& action);

    const std::string& name() const { return name_; }
    // The label of the last step that raised an error ("" while none has).
    const std::string& failedStep() const { return failedStep_; }

private:
    // Runs one step under the handler: false when the handler said Leave.
    bool attempt(std::string_view label, const std::function<void()>& action);

    std::string name_;
    Handler onError_;
    std::string failedStep_;
};

} // namespace ocnp

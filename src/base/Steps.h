#pragma once
// The system's routines treat errors step by step: an error handler decides whether the failing
// step runs again (answer 4, retry), the routine goes on with the next step (5, ignore) or leaves
// (any other answer). These helpers give that shape to C++ code.
#include "base/Operator.h"
#include "base/Process.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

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

private:
    long number_;
    std::string description_;
    std::string source_;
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

// Runs the steps in order. When one raises an error (ProcessEnded passes through untouched), asks
// onError(ErrorInfo) -> StepAnswer. Returns true when every step ran (or was skipped), false when the
// handler said Leave. A handler that keeps saying Retry is the operator's choice, as in the system.
template <class Handler>
bool runSteps(std::initializer_list<std::function<void()>> steps, Handler&& onError) {
    for (const auto& step : steps) {
        for (;;) {
            try {
                step();
                break;
            } catch (const ProcessEnded&) {
                throw;
            } catch (...) {
                StepAnswer a = onError(currentError());
                if (a == StepAnswer::Retry) continue;
                if (a == StepAnswer::Next) break;
                return false;
            }
        }
    }
    return true;
}

// One step under an error handler: runs it again while the handler says Retry. Returns true when the
// step ran or the handler said Next (go on as if it had run), false on Leave.
template <class Step, class Handler> bool runStep(Step&& step, Handler&& onError) {
    for (;;) {
        try {
            step();
            return true;
        } catch (const ProcessEnded&) {
            throw;
        } catch (...) {
            StepAnswer a = onError(currentError());
            if (a == StepAnswer::Retry) continue;
            return a == StepAnswer::Next;
        }
    }
}

// Runs each step, ignoring its errors (a failing step is skipped and the next one runs).
void runStepsIgnoringErrors(std::initializer_list<std::function<void()>> steps);

} // namespace ocnp

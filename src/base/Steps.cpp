/*
 * Turns the exception being handled into an ErrorInfo, and runs Routine steps under the routine's
 * handler with retry, skip or leave.
 */
#include "base/Steps.h"

#include "base/Process.h"
#include "base/TextFile.h"

#include <new>

namespace ocnp {

ErrorInfo currentError() {
    try {
        // Rethrows the exception in flight so that it can be classified by type. RaisedError is
        // caught before std::exception, which it derives from, so it keeps its own number.
        throw;
    } catch (const RaisedError& e) {
        return {e.number(), e.description(), e.source(), e.detail()};
    } catch (const TextFileError& e) {
        return {75, e.what(), "ocnp"};
    } catch (const std::overflow_error& e) {
        return {6, e.what(), "ocnp"};
    } catch (const std::domain_error& e) {
        return {11, e.what(), "ocnp"};
    } catch (const std::bad_alloc& e) {
        return {kErrOutOfMemory, "Memoria insuficiente", "ocnp", e.what()};
    } catch (const std::exception& e) {
        return {kErrInternal, "Error interno", "ocnp", e.what()};
    } catch (...) {
        return {kErrInternal, "Error interno", "ocnp", "excepción desconocida"};
    }
}

Routine::Routine(std::string name, Handler onError) : name_(std::move(name)), onError_(std::move(onError)) {}

Routine Routine::ignoringErrors(std::string name) {
    return Routine(std::move(name), [](const ErrorInfo&) { return StepAnswer::Next; });
}

bool Routine::attempt(std::string_view label, const std::function<void()>& action) {
    for (;;) {
        StepAnswer answer = StepAnswer::Leave;
        // Each pass runs the step under catchAll. On an error, the label is recorded and the
        // handler's answer is taken. Retry loops to run the same step again, Next returns true and
        // Leave returns false.
        if (catchAll(action, [&] {
                failedStep_ = std::string(label);
                answer = onError_(currentError());
            }))
            return true;
        if (answer == StepAnswer::Retry) continue;
        return answer == StepAnswer::Next;
    }
}

bool Routine::run(std::initializer_list<Step> steps) {
    for (const Step& s : steps)
        if (!attempt(s.label, s.action)) return false;
    return true;
}

bool Routine::run(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const detail::RoutineLeft& left) {
        // A RoutineLeft thrown by another Routine, such as an outer routine whose step contains
        // this run, goes on up, so each run stops only its own leave.
        if (left.routine != this) throw;
        return false;
    }
}

void Routine::step(std::string_view label, const std::function<void()>& action) {
    if (!attempt(label, action)) throw detail::RoutineLeft{this};
}

} // namespace ocnp

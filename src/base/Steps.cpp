#include "base/Steps.h"

#include "base/Process.h"

namespace ocnp {

ErrorInfo currentError() {
    try {
        throw;
    } catch (const RaisedError& e) {
        return {e.number(), e.description(), e.source()};
    } catch (const std::exception& e) {
        return {kErrInvalidArgument, e.what(), "ocnp"};
    } catch (...) {
        return {kErrInvalidArgument, "Error desconocido", "ocnp"};
    }
}

void runStepsIgnoringErrors(std::initializer_list<std::function<void()>> steps) {
    for (const auto& step : steps) {
        try {
            step();
        } catch (const ProcessEnded&) {
            throw;
        } catch (...) {
        }
    }
}

} // namespace ocnp

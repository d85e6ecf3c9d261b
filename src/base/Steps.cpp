#include "base/Steps.h"

#include "base/Process.h"
#include "base/TextFile.h"

#include <new>

namespace ocnp {

ErrorInfo currentError() {
    try {
        throw;
    } catch (const RaisedError& e) {
        return {e.number(), e.description(), e.source()};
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

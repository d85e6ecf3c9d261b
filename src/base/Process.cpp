/*
 * Ends the program through an installed seam and then throws ProcessEnded, or else flushes every
 * stream and calls _Exit.
 */
#include "base/Process.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ocnp {
namespace {
Process* g_process = nullptr;
}

void setProcess(Process* p) { g_process = p; }

void endProcess(int code) {
    if (g_process) {
        g_process->end(code);
        throw ProcessEnded{code};
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace ocnp

#pragma once
// "End the process at once": the real program exits; tests observe the request instead.
namespace ocnp {

// Exit codes of the program.
constexpr int kExitDone = 0;        // the export is complete
constexpr int kExitStartup = 1;     // start-up ended the process (no connection, login refused or cancelled)
constexpr int kExitExportError = 2; // the export stopped on an error (batch mode)
constexpr int kExitClosedByOperator = 3; // the operator chose to close the system after a lost connection

// Thrown when an installed Process returns from end() (tests): unwinds to the test.
struct ProcessEnded {
    int code;
};

class Process {
public:
    virtual ~Process() = default;
    // Ends the process with the exit code, without clean-up. May return only in tests.
    virtual void end(int code) = 0;
};

// Installs a process seam (not owned); nullptr restores the real one.
void setProcess(Process* p);
// Ends at once through the current seam; throws ProcessEnded when the seam returns.
[[noreturn]] void endProcess(int code);

} // namespace ocnp

#pragma once
// Where each file the program writes or reads goes, on this platform and for this user: the one place
// that decides it. Every writer and reader asks pathOf(); the README's "Where things go" lists the
// answers.
#include <string>

namespace ocnp {

enum class ProgramFile {
    TimingLog,             // V_MV_VENTAS_startup_perf.log, the start-up timing log: the application folder
    ErrorLog,              // QDERR.LOG of the data layer (TratamientoErrores): the application folder
    ModuleErrorLog,        // QDERR.LOG of the shared module (TratamientoErroresGeneral): the temporary folder
    UserErrorLog,          // QDERR.LOG for the lines neither can take: the user's own data folder
    RegisteredConnections, // BASES.TXT: the application folder
    LookupCatalogue,       // consultas.qdn: the application folder
    LookupWidths,          // CONSULTASLEN.QDN, the lookups' column widths: the application folder
    LookupWidthsDraft,     // CONSULTASLEN.AUX, the widths being rewritten: the application folder
    Settings,              // ZO000zi.INI, the site's settings (read only): the application folder
};

// The file's name as the suite writes it.
std::string fileName(ProgramFile file);
// Where the file goes: its folder (AppPaths::appDir(), moduleTempDir() or AppPaths::userDataDir())
// joined with its name.
std::string pathOf(ProgramFile file);

// The temporary folder of the suite's shared module: "temp" (or "TEMP"), else "tmp" (or "TMP"), each
// without its spaces, else systemTempDir().
std::string moduleTempDir();
// The system's temporary folder, which exists and can be written: GetTempPath() on Windows (without its
// trailing separator); elsewhere TMPDIR when it names a folder this user can write, else /tmp.
std::string systemTempDir();

} // namespace ocnp

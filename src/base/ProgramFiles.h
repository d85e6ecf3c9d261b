#pragma once
// Where each file the program writes or reads goes, on this platform and for this user: the one place
// that decides it. Every writer and reader asks pathOf(); `ocnp --help` lists the application folder's
// files from here, and a test holds the guides that name them (the README's "Where things go", the
// manual page, the Windows LEAME.md, the installer's trial) to this table.
#include <string>
#include <vector>

namespace ocnp {

// One row each, in this order, in the table of ProgramFiles.cpp.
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

// The folders the program's files go in.
enum class FileFolder {
    Application, // AppPaths::appDir()
    ModuleTemp,  // moduleTempDir(), the shared module's temporary folder
    UserData,    // AppPaths::userDataDir(), the user's own data folder
};

// Every ProgramFile, in the order of its declaration.
std::vector<ProgramFile> programFiles();
// The file's name as the suite writes it.
std::string fileName(ProgramFile file);
// The folder the file goes in.
FileFolder folderOf(ProgramFile file);
// Where the file goes: its folder joined with its name.
std::string pathOf(ProgramFile file);
// The names of the files that go in `folder`, each once, in the order of programFiles().
std::vector<std::string> fileNamesIn(FileFolder folder);

// The temporary folder of the suite's shared module: "temp" (or "TEMP"), else "tmp" (or "TMP"), each
// without its spaces, else systemTempDir().
std::string moduleTempDir();
// The system's temporary folder, which exists and can be written: GetTempPath() on Windows (without its
// trailing separator); elsewhere TMPDIR when it names a folder this user can write, else /tmp.
std::string systemTempDir();

} // namespace ocnp

#pragma once
// Where each file the program writes or reads goes, on this platform and for this user: the one place
// that decides it. Every writer and reader asks pathOf(); `ocnp --help` lists the application folder's
// files from here, and a test holds the guides that name them (the README's "Where things go", the
// manual page, the Windows LEAME.md, the installer's trial) to this table.
#include <string>
#include <vector>

namespace ocnp {

// One row each, in this order, in the table of ProgramFiles.cpp, which holds each file's name and folder.
enum class ProgramFile {
    TimingLog,             // the start-up timing log
    ErrorLog,              // the data layer's error log (TratamientoErrores)
    ModuleErrorLog,        // the shared module's error log (TratamientoErroresGeneral)
    UserErrorLog,          // the error log for the lines neither of those can take
    RegisteredConnections, // the registered connections of the access dialog
    LookupCatalogue,       // the lookups' catalogue
    LookupWidths,          // the lookups' column widths
    LookupWidthsDraft,     // the widths being rewritten
    Settings,              // the site's settings (read only)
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

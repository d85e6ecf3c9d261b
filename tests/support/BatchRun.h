#pragma once
// The program's main job as the suite's menu starts it: the real executable in batch form, without a
// display, pointed at a site's folders, as a scheduler runs it. OCNP_EXE, the program's path, comes from
// the build of the test program or benchmark that includes this.
#include "support/RunProgram.h"

#include <filesystem>
#include <map>
#include <string>

namespace ocnp::testing {

// Where one run of the program keeps its things: the embedded engine's database files (`data`), the
// application folder, which is also the run's working folder (`app`), and the folder that stands for
// drive C, below which the branches' export folders are made (`drive`).
struct SiteFolders {
    std::filesystem::path data, app, drive;
};

// The variables that point the program at `site`, with no display.
inline std::map<std::string, std::string> siteEnvironment(const SiteFolders& site) {
    return withoutDisplay({{"OCNP_DATA_DIR", site.data.string()},
                           {"OCNP_APP_DIR", site.app.string()},
                           {"OCNP_DRIVE_C", site.drive.string()}});
}

// The menu's line for the demo company on `server` (its address, or "(embedded)"): the suite's usual
// login (the database's name is also its user and password), the administrator as the operator.
inline std::string demoMenuLine(const std::string& server) {
    return "@Server=" + server +
           ";@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;@Caja=1;";
}

// The main job on the demo company of `server` for `site` (its application folder made when missing).
// `program`: another build of it (an earlier commit's, for a bench), this one by default.
inline ProgramResult runMainJob(const std::string& server, const SiteFolders& site,
                                const std::string& program = OCNP_EXE) {
    std::filesystem::create_directories(site.app);
    return runProgram(program, {"--batch", demoMenuLine(server)}, siteEnvironment(site), site.app.string());
}

} // namespace ocnp::testing

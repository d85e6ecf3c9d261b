#pragma once
// A site for the real executable, in a folder of its own: the demo databases dated today in `data`, the
// application folder `app` and the drive `drive` that holds the branches' export folders. A test
// replaces a branch's rows with `branch` and runs the program with `run`, in batch form, without a
// display, as a scheduler would. OCNP_EXE, the program's path, comes from the test program's build.
#include "support/BatchRun.h"
#include "support/BranchFolders.h"
#include "support/DemoFixture.h"
#include "support/Scripted.h"

#include "base/Clock.h"
#include "demo/DemoDatabases.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ocnp::testing {

class DemoSite {
public:
    DemoSite() { make(); }

    // A new site below `root` (a folder inside `tmp`), for one case of a table; this one is left as it is.
    void makeAt(const std::filesystem::path& root) {
        data = root / "data";
        app = root / "app";
        drive = root / "c";
        make();
    }

    // Branch `name`'s database made again with the branch tables and `rows` (SQL run after them).
    void branch(const std::string& name, const std::string& rows) const { replaceBranch(data, name, rows); }

    // The variables that point the program at this site, with no display.
    std::map<std::string, std::string> environment() const { return siteEnvironment({data, app, drive}); }

    // The program run with `args` in the application folder.
    ProgramResult run(const std::vector<std::string>& args) const {
        return runProgram(OCNP_EXE, args, environment(), app.string());
    }

    std::string company() const { return (data / "EMPRESA.db").string(); }

    TempDir tmp;
    std::filesystem::path data = tmp.path() / "data";
    std::filesystem::path app = tmp.path() / "app";
    std::filesystem::path drive = tmp.path() / "c";

private:
    void make() {
        demo::DemoOptions o;
        o.today = SystemClock().now().date();
        demo::createDemoDatabases(data.string(), o);
        std::filesystem::create_directories(app);
        keepBranchFoldersIn(app, drive);
    }
};

} // namespace ocnp::testing

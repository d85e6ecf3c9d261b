// Where each of the program's files goes: the application folder's files beside each other, the shared
// module's error log in the temporary folder the environment names, the last resort in the user's own
// folder.
#include "base/ProgramFiles.h"
#include "base/AppPaths.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace ocnp {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

TEST(ProgramFiles, TheApplicationFolderHoldsTheSuitesFiles) {
    TempDir app;
    ScopedEnv appDir("OCNP_APP_DIR", app.str());
    AppPaths::set("", "ocnp");
    const struct {
        ProgramFile file;
        const char* name;
    } cases[] = {
        {ProgramFile::TimingLog, "V_MV_VENTAS_startup_perf.log"},
        {ProgramFile::ErrorLog, "QDERR.LOG"},
        {ProgramFile::RegisteredConnections, "BASES.TXT"},
        {ProgramFile::LookupCatalogue, "consultas.qdn"},
        {ProgramFile::LookupWidths, "CONSULTASLEN.QDN"},
        {ProgramFile::LookupWidthsDraft, "CONSULTASLEN.AUX"},
        {ProgramFile::Settings, "ZO000zi.INI"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileName(c.file), c.name);
        EXPECT_EQ(pathOf(c.file), app.file(c.name)) << c.name;
    }
}

#ifndef _WIN32
TEST(ProgramFiles, TheUsersErrorLogIsInTheUsersDataFolder) {
    TempDir data;
    ScopedEnv xdg("XDG_DATA_HOME", data.str());
    EXPECT_EQ(pathOf(ProgramFile::UserErrorLog), data.str() + "/ocnp/QDERR.LOG");
}

// The shared module's log: "temp", "TEMP", "tmp", "TMP" in that order, blanks counting as unset, then the
// system's temporary folder (TMPDIR when it can be written, else /tmp).
TEST(ProgramFiles, TheModulesErrorLogIsInTheTemporaryFolderTheEnvironmentNames) {
    TempDir tmpdir;
    using Value = std::optional<std::string>;
    const Value unset;
    const struct {
        Value temp, TEMP, tmp, TMP, TMPDIR;
        std::string log;
    } cases[] = {
        {" /tmp/a ", "/tmp/x", "/tmp/b", unset, unset, "/tmp/a/QDERR.LOG"},
        {"  ", "/tmp/x/", "/tmp/b", unset, unset, "/tmp/x/QDERR.LOG"},
        {unset, unset, "", "/tmp/b/", unset, "/tmp/b/QDERR.LOG"},
        {"  ", unset, " ", unset, tmpdir.str() + "/", tmpdir.file("QDERR.LOG")},
        {unset, unset, unset, unset, tmpdir.file("missing"), "/tmp/QDERR.LOG"},
        {unset, unset, unset, "/", unset, "/QDERR.LOG"},
    };
    for (const auto& c : cases) {
        ScopedEnv a("temp", c.temp), b("TEMP", c.TEMP), d("tmp", c.tmp), e("TMP", c.TMP),
            f("TMPDIR", c.TMPDIR);
        EXPECT_EQ(pathOf(ProgramFile::ModuleErrorLog), c.log);
    }
}
#endif

// The guides that say where the files go say what the table says: each of them is held to it here, so a
// file added to the table, or moved to another folder, fails until the guides follow.

std::string guide(const std::string& path) {
    std::ifstream in(std::string(OCNP_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The part of `text` from the line that begins with `from` up to the next line that begins with `to`.
std::string part(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.find("\n" + from);
    if (begin == std::string::npos) return {};
    const size_t end = text.find("\n" + to, begin + 1);
    return text.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

// The table's file names that `text` mentions.
std::set<std::string> namesMentioned(const std::string& text) {
    std::set<std::string> names;
    for (ProgramFile file : programFiles())
        if (text.find(fileName(file)) != std::string::npos) names.insert(fileName(file));
    return names;
}

std::set<std::string> applicationFolderNames() {
    const auto names = fileNamesIn(FileFolder::Application);
    return {names.begin(), names.end()};
}

TEST(ProgramFiles, TheReadmesTableListsEachFileInItsFolder) {
    const std::string table =
        part(guide("README.md"), "| File | Folder | Written by |", "\n"); // up to the first blank line
    ASSERT_FALSE(table.empty()) << "README.md has no table \"| File | Folder | Written by |\"";
    // The folder's words in the table's second cell.
    const std::pair<const char*, FileFolder> folders[] = {
        {"application folder", FileFolder::Application},
        {"temporary folder", FileFolder::ModuleTemp},
        {"user's data folder", FileFolder::UserData},
    };
    auto words = [&](FileFolder folder) {
        for (const auto& [said, f] : folders)
            if (f == folder) return std::string(said);
        return std::string("?");
    };
    std::set<std::pair<std::string, std::string>> listed, kept;
    std::istringstream rows(table);
    std::string row;
    std::getline(rows, row); // the heading
    std::getline(rows, row); // its rule
    while (std::getline(rows, row) && row.rfind("|", 0) == 0) {
        const std::regex cells(R"(^\|([^|]*)\|\s*([^|]*)\|)");
        std::smatch cell;
        ASSERT_TRUE(std::regex_search(row, cell, cells)) << row;
        const std::string folderText = cell[2];
        const auto folder = std::find_if(std::begin(folders), std::end(folders),
                                         [&](const auto& f) { return folderText.rfind(f.first, 0) == 0; });
        ASSERT_NE(folder, std::end(folders)) << "a folder the table does not know: " << row;
        // The file names in the first cell (a name with its extension; the others are the suite's words).
        const std::string names = cell[1];
        const std::regex quoted(R"(`([^`]+\.[^`]+)`)");
        for (std::sregex_iterator it(names.begin(), names.end(), quoted), end; it != end; ++it)
            listed.insert({(*it)[1], folder->first});
    }
    for (ProgramFile file : programFiles())
        kept.insert({fileName(file), words(folderOf(file))});
    EXPECT_EQ(listed, kept) << table;
}

// The manual page, the Windows guide and the installer's trial name the application folder's files.
TEST(ProgramFiles, TheGuidesNameTheApplicationFoldersFiles) {
    const struct {
        const char* path;
        const char* from; // the part that lists them
        const char* to;
    } guides[] = {
        {"packaging/ocnp.1", ".SS \"La carpeta de la aplicación\"", ".SS"},
        {"packaging/windows/LEAME.md.in", "## Dónde guarda sus archivos", "## "},
    };
    for (const auto& g : guides) {
        const std::string listing = part(guide(g.path), g.from, g.to);
        ASSERT_FALSE(listing.empty()) << g.path << " has no part \"" << g.from << "\"";
        EXPECT_EQ(namesMentioned(listing), applicationFolderNames()) << g.path << ":\n" << listing;
    }

    // An installed copy's application folder is the user's own: the trial looks for its files there.
    const std::string trial = guide("scripts/windows-install-test.sh");
    const std::regex inUsersFolder(R"(\$userdir/([A-Za-z0-9_.]+))");
    std::set<std::string> looked;
    for (std::sregex_iterator it(trial.begin(), trial.end(), inUsersFolder), end; it != end; ++it)
        looked.insert((*it)[1]);
    ASSERT_FALSE(looked.empty()) << "the installer's trial looks for no file in the user's folder";
    for (const std::string& name : looked)
        EXPECT_TRUE(applicationFolderNames().count(name)) << name << " is not an application folder's file";
}

} // namespace
} // namespace ocnp

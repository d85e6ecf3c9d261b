// `ocnp --help` and the manual page say the same: every option, exit code and environment variable
// of the help is an item of the manual page's matching section, in the same order, and the page's
// text for it begins with the help's.
#include "base/AsciiText.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using ocnp::testing::runProgram;
using ocnp::testing::slurp;
using ocnp::testing::TempDir;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>; // name, description

std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ocnp::lowerAscii(c);
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The text of one roff line: font macros lose their name (alternating ones join their arguments),
// escapes become the characters they stand for.
std::string roffText(const std::string& line) {
    std::string body = line;
    bool join = false;
    if (!line.empty() && line[0] == '.') {
        const auto space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        body = space == std::string::npos ? "" : line.substr(space + 1);
        join = macro.size() == 2 && macro != "TP";
        std::string args;
        bool quoted = false;
        for (char c : body) {
            if (c == '"')
                quoted = !quoted;
            else if (c == ' ' && !quoted && join)
                continue;
            else
                args += c;
        }
        body = args;
    }
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const char e = body[++i];
        if (e == '-')
            out += '-';
        else if (e == 'e')
            out += '\\';
        else if (e == 'f' && i + 1 < body.size())
            ++i; // font change
        else if (e == '&')
            continue;
        else
            out += e;
    }
    return out;
}

// The .TP items of each .SH section of a manual page.
std::vector<std::pair<std::string, Items>> manSections(const std::string& page) {
    std::vector<std::pair<std::string, Items>> sections;
    std::istringstream in(page);
    std::string line;
    bool wantName = false, inItem = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            std::string name = line.substr(4);
            name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
            sections.push_back({name, {}});
            inItem = false;
        } else if (line == ".TP" && !sections.empty()) {
            wantName = true;
        } else if (wantName) {
            sections.back().second.push_back({roffText(line), ""});
            wantName = false;
            inItem = true;
        } else if (line.rfind(".SS", 0) == 0 || line.rfind(".PP", 0) == 0 || line.rfind(".IP", 0) == 0) {
            inItem = false;
        } else if (inItem && line.rfind(".\\\"", 0) != 0) {
            sections.back().second.back().second += roffText(line) + " ";
        }
    }
    return sections;
}

// The indented items below each "Title:" line of the help.
std::vector<std::pair<std::string, Items>> helpSections(const std::string& help) {
    std::vector<std::pair<std::string, Items>> sections;
    std::istringstream in(help);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            sections.push_back({line.substr(0, line.size() - 1), {}});
        } else if (line.rfind("  ", 0) == 0 && !sections.empty()) {
            const auto start = line.find_first_not_of(' ');
            const auto gap = line.find("  ", start);
            if (gap == std::string::npos) {
                ADD_FAILURE() << "a help item without a description: " << line;
                continue;
            }
            sections.back().second.push_back(
                {line.substr(start, gap - start), line.substr(line.find_first_not_of(' ', gap))});
        }
    }
    return sections;
}

const Items* find(const std::vector<std::pair<std::string, Items>>& sections, const std::string& name) {
    for (const auto& [n, items] : sections)
        if (n == name) return &items;
    return nullptr;
}

TEST(Help, AgreesWithTheManualPage) {
    TempDir work;
    const auto r = runProgram(OCNP_EXE, {"--help"}, {}, work.str());
    ASSERT_EQ(r.exitCode, 0);
    const auto help = helpSections(r.out);
    const auto man = manSections(slurp(OCNP_MANPAGE));

    const std::pair<const char*, const char*> pairs[] = {
        {"Opciones", "OPCIONES"},
        {"Códigos de salida", "ESTADO DE SALIDA"},
        {"Variables de entorno", "ENTORNO"},
    };
    for (const auto& [helpName, manName] : pairs) {
        const Items* h = find(help, helpName);
        const Items* m = find(man, manName);
        ASSERT_TRUE(h && !h->empty()) << "--help has no section " << helpName << ":\n" << r.out;
        ASSERT_TRUE(m) << "the manual page has no section " << manName;
#ifdef _WIN32
        // The Windows help leaves out the Linux-only items: what it says is the page's, in its order.
        size_t at = 0;
        for (const auto& [name, text] : *h) {
            while (at < m->size() && (*m)[at].first != name)
                ++at;
            ASSERT_LT(at, m->size()) << name << " is not in the manual page's " << manName << ", or out of order";
            const std::string said = squeeze(text), paged = squeeze((*m)[at].second);
            EXPECT_EQ(paged.substr(0, said.size()), said) << name;
        }
#else
        ASSERT_EQ(h->size(), m->size()) << manName;
        for (size_t i = 0; i < h->size(); ++i) {
            EXPECT_EQ((*h)[i].first, (*m)[i].first) << manName;
            const std::string said = squeeze((*h)[i].second), paged = squeeze((*m)[i].second);
            EXPECT_EQ(paged.substr(0, said.size()), said) << (*h)[i].first;
        }
#endif
    }
    // The usage line names the options the synopsis names.
    for (const char* option : {"--batch", "--version", "--help"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

#ifdef OCNP_EXE_WITHOUT_WINDOWS
// A build without the windows says so at the end of its help.
TEST(Help, SaysWhenBuiltWithoutWindows) {
    TempDir work;
    const auto r = runProgram(OCNP_EXE, {"--help"}, {}, work.str());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Esta versión se compiló sin ventanas: siempre trabaja como con --batch."),
              std::string::npos)
        << r.out;
}
#endif

#ifdef _WIN32
// On Windows the help speaks of Windows: no manual page, no XDG folders, no FreeTDS or drive folders.
// Its lines end in CR LF as the console wants them, and its accents arrive as UTF-8.
TEST(Help, SpeaksOfWindowsOnWindows) {
    TempDir work;
    const auto r = runProgram(OCNP_EXE, {"--help"}, {}, work.str());
    ASSERT_EQ(r.exitCode, 0);
    for (const char* linuxOnly :
         {"man ocnp", "XDG_DATA_HOME", "OCNP_DRIVE_C", "OCNP_ODBC_TDS_VERSION", "SIGTERM", "SIGHUP"})
        EXPECT_EQ(r.out.find(linuxOnly), std::string::npos) << linuxOnly << " in:\n" << r.out;
    EXPECT_NE(r.out.find("start /wait"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Ctrl+Inter (Ctrl+Break)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Códigos de salida:"), std::string::npos) << r.out;
    EXPECT_EQ(ocnp::testing::firstLineEndNotCrLf(r.rawOut), std::string::npos) << r.rawOut;
}
#endif

} // namespace

// The demo generator as a user runs it: a folder named with ł, ñ and accents is that folder and no
// other, what it prints is UTF-8 throughout (the folder's name included) and Spanish, and its help
// explains every option.
#include "base/FilePath.h"
#include "demo/DemoDatabases.h"
#include "support/RunProgram.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ocnp::testing::runProgram;
using ocnp::testing::TempDir;

// Whether every byte sequence of `text` is well-formed UTF-8.
bool wellFormedUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(DemoGeneratorRun, WritesIntoTheFolderNamedWhateverItsLettersAndSaysSoInUtf8) {
    TempDir dir;
    for (const std::string name : {"Datos Łódź", "Compañía Año é"}) {
        SCOPED_TRACE(name);
        const std::string out = ocnp::joinPath(ocnp::pathText(dir.path()), name);
        const auto r = runProgram(OCNP_DEMO_GEN, {"--out", out, "--today", "2027-01-05"}, {}, ocnp::pathText(dir.path()));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const char* db : {ocnp::demo::kCompanyDb, ocnp::demo::kStatisticsDb, ocnp::demo::kFirstBranchDb,
                               ocnp::demo::kSecondBranchDb})
            EXPECT_TRUE(fs::exists(ocnp::filePath(out) / (std::string(db) + ".db"))) << db;
        EXPECT_TRUE(wellFormedUtf8(r.out)) << r.out;
        EXPECT_NE(r.out.find("escritas en " + out), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("OCNP_DATA_DIR=" + out), std::string::npos) << r.out;
    }
    // Only the folders named: none spelt another way beside them.
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir.path()))
        made.push_back(ocnp::pathText(e.path().filename()));
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"Compañía Año é", "Datos Łódź"}));
}

TEST(DemoGeneratorRun, ItsHelpExplainsEveryOptionInSpanish) {
    TempDir dir;
    const std::string here = ocnp::pathText(dir.path());
    const auto r = runProgram(OCNP_DEMO_GEN, {"--help"}, {}, here);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(wellFormedUtf8(r.out));
    EXPECT_EQ(r.out.rfind("Uso: ", 0), 0u) << r.out;
    // Each option on a line of its own, with its explanation beside it.
    for (const char* option : {"--out CARPETA", "--today AAAA-MM-DD", "--orders N", "--lines M", "--no-dorovav",
                               "--help"}) {
        const auto at = r.out.find("\n  " + std::string(option));
        ASSERT_NE(at, std::string::npos) << option << " in\n" << r.out;
        const auto lineEnd = r.out.find('\n', at + 1);
        const std::string line = r.out.substr(at + 1, lineEnd - at - 1);
        EXPECT_GT(line.size(), std::string(option).size() + 12) << "explained: " << line;
    }
    EXPECT_NE(r.out.find("Visor de Comprobantes"), std::string::npos) << "says how to reach the viewer";

    const auto wrong = runProgram(OCNP_DEMO_GEN, {"--frobnicate"}, {}, here);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("argumento desconocido --frobnicate"), std::string::npos) << wrong.err;
}

} // namespace

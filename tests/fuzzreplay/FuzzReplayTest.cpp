// Every input the fuzz targets keep (the seeds and each crash found and fixed) replayed through the same
// target code, so that the normal and sanitizer builds re-run them without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// Each target defines LLVMFuzzerTestOneInput; here each gets a name of its own.
#define LLVMFuzzerTestOneInput replay_command_line
#include "../../fuzz/targets/command_line.cpp"
#undef LLVMFuzzerTestOneInput
// Each target file is compiled straight into this test under its own name; the #undef after each
// include keeps the rename to that one file, so the next #define starts from no macro instead of
// redefining one.
#define LLVMFuzzerTestOneInput replay_bases_file
#include "../../fuzz/targets/bases_file.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_catalogue_file
#include "../../fuzz/targets/catalogue_file.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_settings_file
#include "../../fuzz/targets/settings_file.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_oracle_dicc
#include "../../fuzz/targets/oracle_dicc.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_oracle_synonyms
#include "../../fuzz/targets/oracle_synonyms.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_oracle_script
#include "../../fuzz/targets/oracle_script.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_tsql_translate
#include "../../fuzz/targets/tsql_translate.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_text_number
#include "../../fuzz/targets/text_number.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replay_money_format
#include "../../fuzz/targets/money_format.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const uint8_t*, size_t);

// Pairs a target's folder name, used under both corpus/ and regressions/, with its renamed entry
// point; the name is also the test's suffix.
struct ReplayCase {
    const char* name;
    Target run;
};
// Lets googletest print a parameter as its target name in failure messages instead of as raw
// struct bytes.
void PrintTo(const ReplayCase& c, std::ostream* os) {
    *os << c.name;
}

// Each name must match its folder names on disk and stay a valid test-name suffix (letters, digits
// and underscores), since the instantiation below uses it as one.
const ReplayCase kTargets[] = {
    {"command_line", replay_command_line},     {"bases_file", replay_bases_file},
    {"catalogue_file", replay_catalogue_file}, {"settings_file", replay_settings_file},
    {"oracle_dicc", replay_oracle_dicc},       {"oracle_synonyms", replay_oracle_synonyms},
    {"oracle_script", replay_oracle_script},   {"tsql_translate", replay_tsql_translate},
    {"text_number", replay_text_number},       {"money_format", replay_money_format},
};

// OCNP_FUZZ_DIR comes from the build and is expected to hold the corpus and regressions folders.
fs::path fuzzFolder() {
    return OCNP_FUZZ_DIR;
}

// A missing folder gives an empty list instead of letting directory_iterator throw, so a target
// with no regressions folder still runs its seeds.
std::vector<fs::path> inputsOf(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the replay order, and the trace of the
    // first failing file, the same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the whole file as raw bytes; a file that cannot be opened reads as zero bytes and is
// replayed as an empty input.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

// A target's input that crashed once runs to its end now, with no exception escaping (the targets check
// their own invariants and stop the process when one fails).
TEST_P(FuzzReplay, SeedsAndRegressionsRunClean) {
    const ReplayCase& c = GetParam();
    // Seeds are required (an empty corpus fails the test below), while regressions may be absent.
    const auto seeds = inputsOf(fuzzFolder() / "corpus" / c.name);
    ASSERT_FALSE(seeds.empty()) << "sin semillas para " << c.name;
    auto inputs = seeds;
    const auto regressions = inputsOf(fuzzFolder() / "regressions" / c.name);
    // Regressions run after the seeds, each in sorted order within its own folder.
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.string());
        // The bytes live in this string until the call returns, so the pointer handed to the
        // target stays valid.
        const std::string bytes = bytesOf(file);
        // Under libFuzzer a target returns 0; any other return code, or an exception leaving the
        // target, fails here instead of ending the run.
        EXPECT_NO_THROW({
            const int rc = c.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(rc, 0);
        });
    }
}

// Test names come out as Targets/FuzzReplay.SeedsAndRegressionsRunClean/command_line and so on,
// one per entry of kTargets.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

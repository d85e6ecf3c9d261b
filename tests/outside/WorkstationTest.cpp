/*
 * Tests Workstation, which reports the machine name, the user name and a temporary folder and
 * starts other programs without waiting, and errorDialog, which passes an error to the current
 * operator. The Windows test compares against the variables the system sets; the other tests steer
 * TMPDIR, USER, LOGNAME and OCNP_SHELL_OPEN through ScopedEnv. A ScriptedOperator stands in for
 * the user, giving answers in order and recording each question.
 */
#include "outside/Utility.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ocnp::outside {
namespace {
using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

#ifdef _WIN32
// The names the system gives every process in its environment, and a temporary folder files can go to.
TEST(Workstation, NamesThisMachineAndItsUserAsWindowsDoes) {
    const char* computer = std::getenv("COMPUTERNAME");
    const char* user = std::getenv("USERNAME");
    ASSERT_TRUE(computer && user);
    EXPECT_EQ(Workstation::machineName(), computer);
    EXPECT_EQ(Workstation::userName(), user);

    const std::string tmp = Workstation::systemFolder();
    ASSERT_FALSE(tmp.empty());
    // The folder is returned without a trailing separator, so callers add their own.
    EXPECT_NE(tmp.back(), '\\');
    EXPECT_TRUE(std::filesystem::is_directory(tmp)) << tmp;
    // The process id in the name keeps parallel runs from writing the same file.
    const std::string probe = tmp + "\\ocnp-probe-" + std::to_string(GetCurrentProcessId()) + ".txt";
    EXPECT_TRUE(static_cast<bool>(std::ofstream(probe) << "x")) << probe;
    std::filesystem::remove(probe);
    // A target of only blanks must fail before anything is started.
    EXPECT_FALSE(Workstation::shellOpen("   "));
    EXPECT_FALSE(Workstation::startDetached("C:\\no\\existe.exe", "x", false));
}
#else
TEST(Workstation, NamesThisMachineAndItsUser) {
    // A zeroed buffer and a size one short leave a terminating NUL even when gethostname
    // truncates.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(Workstation::machineName(), host);
    {
        ScopedEnv user("USER", "ventas");
        EXPECT_EQ(Workstation::userName(), "ventas");
    }
    {
        ScopedEnv user("USER", std::nullopt);
        ScopedEnv logname("LOGNAME", std::nullopt);
        EXPECT_FALSE(Workstation::userName().empty()); // from the password database
    }
}

// A trailing "/" on TMPDIR is dropped. An unset, blank or missing TMPDIR falls back to "/tmp".
TEST(Workstation, SystemFolderIsAWritableTemporaryFolder) {
    TempDir dir;
    {
        ScopedEnv tmp("TMPDIR", dir.str() + "/");
        EXPECT_EQ(Workstation::systemFolder(), dir.str());
    }
    for (std::optional<std::string> bad :
         {std::optional<std::string>(std::nullopt), std::optional<std::string>("   "),
          std::optional<std::string>(dir.file("missing"))}) {
        ScopedEnv tmp("TMPDIR", bad);
        EXPECT_EQ(Workstation::systemFolder(), "/tmp");
    }
}

// A stand-in opener that records its argument and then lingers, to show that shellOpen does not wait.
TEST(Workstation, ShellOpenStartsTheOpenerWithoutWaiting) {
    // The script writes to a .tmp file and then moves it, so the test never reads a half-written
    // record. Its 5-second sleep outlasts the 2-second limit on shellOpen.
    TempDir dir;
    const std::string opener = dir.file("opener.sh"), record = dir.file("opened.txt");
    std::ofstream(opener) << "#!/bin/sh\nexec >/dev/null 2>&1\nprintf '%s' \"$1\" > '" << record
                          << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\nsleep 5\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ScopedEnv env("OCNP_SHELL_OPEN", opener);

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Workstation::shellOpen("https://example.com/a b?x=1&y=2"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Polls for up to 200 × 25 ms = 5 s.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(record);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "https://example.com/a b?x=1&y=2"); // one argument, no shell in between

    std::filesystem::remove(record);
    // A name starting with "-" arrives as "./-dash.txt", so the opener sees a path, not an option.
    EXPECT_TRUE(Workstation::shellOpen("-dash.txt"));
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in2(record);
    std::string got2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got2, "./-dash.txt");
}

// An opener that cannot start, and an empty or blank target, each give false.
TEST(Workstation, ShellOpenFailsWhenNothingCanStart) {
    ScopedEnv env("OCNP_SHELL_OPEN", "/nonexistent/opener");
    EXPECT_FALSE(Workstation::shellOpen("doc.txt"));
    EXPECT_FALSE(Workstation::shellOpen(""));
    EXPECT_FALSE(Workstation::shellOpen("   "));
}

#endif

// The one-argument errorDialog uses the same Abort/Retry/Ignore critical style as the explicit
// call, and the operator keeps the last error it was shown.
TEST(ErrorDialog, AsksTheCurrentOperatorAndReturnsItsAnswer) {
    ScriptedOperator op;
    op.answers = {kRetry, kIgnore};
    ErrorInfo err{3704, "La operación no está permitida", "ADODB"};
    EXPECT_EQ(errorDialog(err, kAbortRetryIgnore | kCritical, "Aviso"), kRetry);
    EXPECT_EQ(errorDialog(err), kIgnore);
    EXPECT_EQ(errorDialog(err), kAbort); // nothing scripted: the batch answer for Abort/Retry/Ignore
    ASSERT_EQ(op.asked.size(), 3u);
    EXPECT_EQ(op.asked[0].kind, "error");
    EXPECT_EQ(op.asked[0].text, "La operación no está permitida");
    EXPECT_EQ(op.asked[0].title, "Aviso");
    EXPECT_EQ(op.asked[1].style, kAbortRetryIgnore | kCritical);
    EXPECT_EQ(op.lastError.number, 3704);
}

} // namespace
} // namespace ocnp::outside

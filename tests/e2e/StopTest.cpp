// The real ocnp executable in batch mode stopped from outside (a scheduler's SIGTERM, Ctrl+C's SIGINT,
// a closed terminal's SIGHUP) while it exports: it stops as after Cancelar, keeps the complete files,
// says so on standard error, records its exit time and ends with its own code.
#ifndef _WIN32
#include "support/DemoSite.h"

#include "base/StopRequest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace ocnp;
using ocnp::testing::execSql;
using ocnp::testing::filesIn;
using ocnp::testing::queryOne;
using ocnp::testing::slurp;
namespace fs = std::filesystem;

namespace {

const std::string kMenuLine =
    "@Server=(embedded);@DbName=EMPRESA;@Usuario=EMPRESA;@UsuarioLogeado=ADMIN;@Password=EMPRESA;";
constexpr int kOrders = 40;

// The program started in the background, its output going to files.
struct Child {
    pid_t pid = 0;
    std::string outFile, errFile;
    // The exit code, or -1 when it did not end within `seconds` (it is then killed) or ended by a signal.
    int wait(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class StopRun : public ::testing::Test, protected ocnp::testing::DemoSite {
protected:
    void SetUp() override {
        // The first branch: kOrders orders of yesterday; the second: one order, behind a lock the test holds.
        branch("VADIREV", R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                    std::to_string(kOrders) + R"()
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA)
 SELECT 'OC', printf('0001%09d', i), '211010186', datetime('now', 'localtime', 'start of day', '-1 days') FROM n;
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD)
 SELECT TC, IDCOMPROBANTE, 1, 'ART', 'UN', 1 FROM C_MV_CPTE;
)");
        branch("DOROVAV", R"(
INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA) VALUES
 ('OC', '0002000000001', '211010186', datetime('now', 'localtime', 'start of day', '-1 days'));
INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD) VALUES
 ('OC', '0002000000001', 1, 'X', 'KG', 0.5);
)");
    }

    Child start() {
        Child c;
        c.outFile = (tmp.path() / "out.txt").string();
        c.errFile = (tmp.path() / "err.txt").string();
        std::vector<std::string> envStrings;
        auto dropped = [](const std::string& kv) {
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "OCNP_"})
                if (kv.rfind(drop, 0) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!dropped(*e)) envStrings.push_back(*e);
        envStrings.push_back("OCNP_DATA_DIR=" + data.string());
        envStrings.push_back("OCNP_APP_DIR=" + app.string());
        envStrings.push_back("OCNP_DRIVE_C=" + drive.string());
        std::vector<char*> envp;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string exe = OCNP_EXE, batch = "--batch", line = kMenuLine;
        char* argv[] = {exe.data(), batch.data(), line.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, c.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, app.c_str());
        EXPECT_EQ(posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return c;
    }
};

// Stopped while the second branch's statement waits for a lock, after the first branch's files are
// written: each signal ends the export at once, as Cancelar does.
TEST_F(StopRun, ASignalStopsTheExportAsCancelarDoes) {
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drive);
        execSql((data / "EMPRESA.db").string(), "DELETE FROM Control_Acceso;");
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open((data / "DOROVAV.db").c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        Child child = start();
        const fs::path f1 = drive / "OC_DIDUV", f2 = drive / "OC_RERARARA";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (filesIn(f1).size() < static_cast<size_t>(kOrders) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the second statement waits by now
        ::kill(child.pid, c.signal);
        const auto sent = std::chrono::steady_clock::now();
        const int code = child.wait(20);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);

        const std::string err = slurp(child.errFile);
        EXPECT_EQ(code, kExitStopped) << err;
        EXPECT_LT(took, 5.0) << "heard at once, not after the statement's time-out";
        EXPECT_NE(err.find("La exportación se detuvo: el proceso recibió la señal " + std::string(c.name)),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("PROCESO FINALIZADO"), std::string::npos) << err;
        // The complete files stay, whole; nothing of the second branch was written.
        const auto names = filesIn(f1);
        EXPECT_EQ(names.size(), static_cast<size_t>(kOrders));
        for (const auto& n : names) EXPECT_EQ(slurp((f1 / n).string()), "ART,UN,1\r\n") << n;
        EXPECT_TRUE(filesIn(f2).empty());
        // The access-log row is closed with the exit time.
        EXPECT_EQ(queryOne((data / "EMPRESA.db").string(), "SELECT COUNT(*) FROM Control_Acceso"), "1");
        EXPECT_NE(queryOne((data / "EMPRESA.db").string(), "SELECT EGRESO FROM Control_Acceso"), "<null>");
    }
}

} // namespace
#endif

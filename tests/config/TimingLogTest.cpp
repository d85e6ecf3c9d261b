/*
 * Checks the performance log and the elapsed-seconds helper against a manual clock, reading the
 * log file back byte for byte. The fixture points OCNP_APP_DIR at a temporary folder, installs a
 * ManualClock at 14:03:27 and a comma decimal separator, and its destructor restores the system
 * clock and the default regional settings. Each test takes a start reading from
 * secondsSinceMidnight, moves the clock forward, then calls RegistraRendimiento. The expected line
 * is the end time, PERF, the label, the seconds with three decimals in the regional separator, the
 * detail when it is not blank, and CRLF.
 */
#include "config/TimingLog.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/ProgramFiles.h"
#include "base/Regional.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ocnp::config {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::TempDir;

// A date-time in December 2026. The day defaults to the 8th, so a case only names another day when
// it crosses midnight.
DateTime at(int h, int mi, int s, int day = 8) {
    return DateTime::fromCivilOrThrow(2026, 12, day, h, mi, s);
}

class TimingLog : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir, so dir already exists when its path is read: members are built in
    // declaration order.
    ScopedEnv appDir{"OCNP_APP_DIR", dir.str()};
    // The start time that WritesTheLineByteForByte expects to see in its line.
    ManualClock manual{at(14, 3, 27)};

    // Every test runs with this clock and a comma separator unless it changes them. The destructor
    // undoes both, so no later test reads this clock or these regional settings.
    TimingLog() {
        setClock(&manual);
        useDecimalSeparator(',');
    }
    ~TimingLog() override {
        setClock(nullptr);
        Regional::reset();
    }
    // The group separator is always set to the other of comma and point, so the two separators
    // never coincide.
    void useDecimalSeparator(char c) {
        Regional r;
        r.decimalSep = c;
        r.groupSep = c == ',' ? '.' : ',';
        Regional::set(r);
    }
    // Binary mode keeps the CRLF ends exactly as they were written, so the comparisons can check
    // them.
    std::string logBytes() const {
        std::ifstream in(dir.file(fileName(ProgramFile::TimingLog)), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// 16 ms after 14:03:27 the clock still shows second 27, so the line carries that time and
// "0,016s".
TEST_F(TimingLog, WritesTheLineByteForByte) {
    double start = manual.secondsSinceMidnight();
    manual.advanceMs(16);
    RegistraRendimiento("VerificaConexion ObtieneIP", start, "Servidor=PC01/10.0.0.5:1433 IP=10.0.0.5");
    EXPECT_EQ(
        logBytes(),
        "2026-12-08 14:03:27 | PERF | VerificaConexion ObtieneIP | 0,016s | Servidor=PC01/10.0.0.5:1433 "
        "IP=10.0.0.5\r\n");
}

// Each case starts its own clock at startAt plus startFractionMs, takes a start reading, moves
// elapsedMs, and logs under the label "L".
TEST_F(TimingLog, DurationsAndDetails) {
    struct Case {
        const char* name;
        DateTime startAt;
        int startFractionMs;
        int elapsedMs;
        double startOverride; // < 0: the reading at startAt
        std::string detail;
        std::string expected;
    };
    // Worked cases: 9 ms prints 0,000 but 10 ms prints 0,010. A start of 23:59:59.500 plus 1000 ms
    // ends on the 9th at 00:00:00. A start reading of 0 at 01:00:00.250 gives 3600,250. A detail
    // of only spaces is dropped together with its separator, while " OpenFlag=True " keeps its
    // spaces.
    const Case cases[] = {
        {"under a hundredth is zero", at(10, 0, 0), 0, 9, -1, "Claves=3",
         "2026-12-08 10:00:00 | PERF | L | 0,000s | Claves=3\r\n"},
        {"a hundredth counts", at(10, 0, 0), 0, 10, -1, "", "2026-12-08 10:00:00 | PERF | L | 0,010s\r\n"},
        {"across midnight", at(23, 59, 59), 500, 1000, -1, "", "2026-12-09 00:00:00 | PERF | L | 1,000s\r\n"},
        {"start never taken", at(1, 0, 0), 0, 250, 0, "", "2026-12-08 01:00:00 | PERF | L | 3600,250s\r\n"},
        {"blank detail left out", at(9, 30, 0), 0, 1234, -1, "    ",
         "2026-12-08 09:30:01 | PERF | L | 1,234s\r\n"},
        {"detail kept as given", at(9, 30, 0), 0, 61000, -1, " OpenFlag=True ",
         "2026-12-08 09:31:01 | PERF | L | 61,000s |  OpenFlag=True \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to, so it is deleted before each case to leave only that case's
        // line.
        std::remove(dir.file(fileName(ProgramFile::TimingLog)).c_str());
        ManualClock clock(c.startAt);
        setClock(&clock);
        clock.advanceMs(c.startFractionMs);
        double start = c.startOverride >= 0 ? c.startOverride : clock.secondsSinceMidnight();
        clock.advanceMs(c.elapsedMs);
        RegistraRendimiento("L", start, c.detail);
        EXPECT_EQ(logBytes(), c.expected);
        // The local clock dies at the end of the iteration, so the fixture's clock is put back
        // before it does.
        setClock(&manual);
    }
}

TEST_F(TimingLog, DecimalSeparatorIsTheRegionalOne) {
    // With a point separator the same code writes 2.500s; the end time of 14:03:29.5 prints as
    // 14:03:29.
    useDecimalSeparator('.');
    double start = manual.secondsSinceMidnight();
    manual.advanceMs(2500);
    RegistraRendimiento("VerificaConexion fin", start, "");
    EXPECT_EQ(logBytes(), "2026-12-08 14:03:29 | PERF | VerificaConexion fin | 2.500s\r\n");
}

// Two calls give two lines. Ñ becomes the single byte 0xD1, and the CJK character, which has no
// Windows-1252 byte, becomes '?'.
TEST_F(TimingLog, AppendsOneLinePerCallInWindows1252) {
    double start = manual.secondsSinceMidnight();
    RegistraRendimiento("VerificaConexion inicio", start, "UltimoValor=False");
    RegistraRendimiento("VerificaConexion UsuarioValido ok", start, "Usuario=NUÑEZ \u4e2d");
    EXPECT_EQ(logBytes(),
              "2026-12-08 14:03:27 | PERF | VerificaConexion inicio | 0,000s | UltimoValor=False\r\n"
              "2026-12-08 14:03:27 | PERF | VerificaConexion UsuarioValido ok | 0,000s | "
              "Usuario=NU\xd1"
              "EZ ?\r\n");
}

// A missing folder, or a directory standing where the file should be, raises nothing, and the
// directory is left in place.
TEST_F(TimingLog, ALineThatCannotBeWrittenIsLostQuietly) {
    ScopedEnv nowhere("OCNP_APP_DIR", dir.file("missing/folder"));
    EXPECT_NO_THROW(RegistraRendimiento("VerificaConexion fin", 0, "x"));
    std::string blocked = dir.file("blocked");
    // A folder where the file should be.
    std::filesystem::create_directories(blocked + "/" + fileName(ProgramFile::TimingLog));
    ScopedEnv blockedDir("OCNP_APP_DIR", blocked);
    EXPECT_NO_THROW(RegistraRendimiento("VerificaConexion fin", 0, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/" + fileName(ProgramFile::TimingLog)));
}

// Worked cases: 100.0 − 99.995 is under a hundredth, so 0. A start 0.005 ahead of the clock also
// gives 0 rather than almost a whole day. A start of 86399.75 with now at 0.25 crosses midnight
// and gives 0.5.
TEST(SegundosTranscurridos, FromAStartReading) {
    struct Case {
        double now, start, expected;
    };
    const Case cases[] = {
        {100.0, 99.995, 0},                         // below a hundredth
        {100.0, 100.005, 0},                        // a start slightly ahead of the clock is noise, not a day
        {100.0, 90.5, 9.5},  {0.25, 86399.75, 0.5}, // midnight passed
        {5.0, 0.0, 5.0},     {86399.0, 1.0, 86398.0},
    };
    for (const Case& c : cases) {
        DateTime day = DateTime::fromCivilOrThrow(2026, 12, 8);
        // The clock is set to the whole seconds of now, and the fraction is then added as rounded
        // milliseconds: 0.25 adds 250 ms, and 100.0 adds none.
        ManualClock clock(day.addSeconds(static_cast<int64_t>(c.now)));
        clock.advanceMs(static_cast<int64_t>((c.now - static_cast<int64_t>(c.now)) * 1000 + 0.5));
        setClock(&clock);
        EXPECT_NEAR(SegundosTranscurridos(c.start), c.expected, 1e-9) << c.now << " - " << c.start;
        setClock(nullptr);
    }
}

} // namespace
} // namespace ocnp::config

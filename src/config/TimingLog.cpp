#include "config/TimingLog.h"

#include "base/AppPaths.h"
#include "base/AsciiText.h"
#include "base/Clock.h"
#include "base/Cp1252.h"
#include "base/FilePath.h"
#include "base/ProgramFiles.h"
#include "base/Regional.h"
#include "base/Steps.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ocnp::config {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// "0.000" with the regional decimal separator; halves round away from zero.
std::string threeDecimals(double seconds) {
    long long thousandths = std::llround(seconds * 1000.0);
    std::string sign = thousandths < 0 ? "-" : "";
    long long a = std::llabs(thousandths);
    char frac[8];
    std::snprintf(frac, sizeof frac, "%03lld", a % 1000);
    return sign + std::to_string(a / 1000) + Regional::current().decimalSep + frac;
}

} // namespace

double SegundosTranscurridos(double start) {
    double d = clock().secondsSinceMidnight() - start;
    if (std::fabs(d) < 0.01) return 0;
    if (d >= 0) return d;
    return d + kSecondsPerDay; // the timer went back to 0 at midnight
}

std::string timingLine(const std::string& label, double start, const std::string& detail) {
    std::string line = clock().now().format("yyyy-mm-dd hh:nn:ss");
    line += " | PERF | ";
    line += label;
    line += " | " + threeDecimals(SegundosTranscurridos(start)) + "s";
    if (!trimSpaces(detail).empty()) line += " | " + detail;
    return line;
}

void RegistraRendimiento(const std::string& label, double start, const std::string& detail) {
    // The timing log never fails start-up.
    skipOnError([&] {
        std::string bytes = utf8ToCp1252(timingLine(label, start, detail)) + "\r\n";
        std::string path = pathOf(ProgramFile::TimingLog);
        // One open-append-close per line: two instances started together share the file.
        if (std::FILE* f = openFile(path, "ab")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    });
}

} // namespace ocnp::config

#pragma once
// The start-up timing log: one line per measured step appended to "V_MV_VENTAS_startup_perf.log" in the
// application folder (pathOf(ProgramFile::TimingLog)), so that a slow installation can be diagnosed
// without tools.
//
// The writer knows only the label and detail its caller passes. Callers build details from the values
// they mean to show (server, database, user names, counts); the password is never one of them.
#include <string>

namespace ocnp::config {

// Seconds from `start` (a reading of clock().secondsSinceMidnight()) to now; below 0.01 s gives 0, and
// a reading taken before midnight still gives the (positive) time that passed.
double SegundosTranscurridos(double start);

// Appends "yyyy-mm-dd hh:nn:ss | PERF | label | 0.000s[ | detail]" with CR LF, in Windows-1252.
// Never fails its caller: a line that cannot be written is lost.
void RegistraRendimiento(const std::string& label, double start, const std::string& detail = "");

// The line RegistraRendimiento writes (UTF-8, without the line end).
std::string timingLine(const std::string& label, double start, const std::string& detail);

} // namespace ocnp::config

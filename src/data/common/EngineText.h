#pragma once
// What the operator reads when an engine or a driver refuses a statement: a Spanish text chosen from the
// failure's SQL state and native number (SQL Server numbering, which every engine maps onto). The
// engine's own words (SQLite's, the ODBC driver's, the server's, mostly English) stay on the record as
// `engineText` and reach the error log, never a message box.
#include "data/common/Error.h"

#include <functional>
#include <string>
#include <vector>

namespace ocnp::data {

// Which kind of engine wrote the record: the same failure reads differently on a file of this machine
// and on a server shared with other users.
enum class EngineKind {
    Embedded, // a database file opened by this program (the embedded engine, SQLite through ODBC)
    Server,   // a database server (SQL Server, PostgreSQL, any other ODBC driver)
};

// The operator's text for one record of an engine failure. Every failure gets one: what is not known
// below says that the engine failed and names its number (or its SQL state when it gave no number).
// `toldLostLink`: the engine's driver read this record as a sign that the link is gone, and the failure
// lost it (the driver's verdict; no list of numbers here).
std::string operatorText(EngineKind kind, const ErrorRecord& record, bool toldLostLink = false);

// Which records of a failure told its engine that the link is gone (the driver's verdict on each).
using LostLinkVerdict = std::function<bool(const ErrorRecord&)>;

// Puts a failure's records into the operator's words: each record still holding the engine's own text
// (its description equal to `engineText`) gets operatorText() as its description. Records the program
// wrote itself (no engine text, or a description already its own) stay as they are; messages the
// database's own code raised for the operator (RAISERROR's 50000 and up, PostgreSQL's P0001) keep their
// words, without the driver's tags. Without a verdict, no record told of a lost link.
void putInOperatorWords(EngineKind kind, std::vector<ErrorRecord>& records,
                        const LostLinkVerdict& toldLostLink = {});

// A driver's message without the tags it puts before it ("[FreeTDS][SQL Server]text" reads "text").
std::string withoutDriverTags(std::string text);

// The engine's own words of a failure for the error log: "(text)" or "(text | text)", "" when the records
// carry none.
std::string engineWords(const std::vector<ErrorRecord>& records);

// The exception for an engine failure already in the operator's words: the first record's description,
// the engine's own words as its detail (for the error log).
DbException engineFailure(long number, const std::string& source, std::vector<ErrorRecord> records);

} // namespace ocnp::data

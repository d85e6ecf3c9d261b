#pragma once
// The text rewritings a statement goes through before it reaches the database: removal of the
// "@Admin_" marker, the confidentiality synonyms and the Oracle dialect. All of them are textual
// substitutions that ignore case; none of them parses SQL.
#include "base/Regional.h"

#include <functional>
#include <string>
#include <vector>

namespace ocnp::data {

// True when the connection string's provider (or ODBC driver) is Oracle's: the platform chosen decides
// the dialect, never the texts the user typed into the string.
bool usesOracleProvider(const std::string& connectionString);

// The statement in Oracle's dialect; unchanged when the connection is not an Oracle one.
// Throws DbException(err::kInvalidArgument) for a statement with an apostrophe that is never closed.
std::string ORACLE_Dicc(const std::string& valor, bool isOracleConnection,
                        const Regional& regional = Regional::current());

// The reduced translation of the shared module: only single words and "top n *" selections.
// Throws DbException(err::kInvalidArgument) for a "top " statement without "*" after the keyword.
std::string TraduceOracle(const std::string& statement, const std::string& mainConnectionString);

// The accounting tables and views replaced by their restricted "SS_" synonyms, unless the user is an
// administrator or confidentiality is off for a statement on MV_ASIENTOS. The suite has two pairs of
// sibling programs that keep the real V_TA_DEPOSITO and V_TA_FAMILIAS; their names are the suite's
// business and this program is never among them, so the lists are empty unless a caller knows better.
std::string SS_TSinonimos(const std::string& sql, bool esAdmin, bool ssConfidencialidad,
                          const std::string& exeName,
                          const std::vector<std::string>& programsKeepingDeposito = {},
                          const std::vector<std::string>& programsKeepingFamilias = {});

// What EjecutaConsultaSQL does to a statement before anything else: "@Admin_" never reaches the
// database, and a script that creates and drops objects (without DELETE or the marker) goes through
// the synonyms, which the caller hands in.
using SynonymTranslator = std::function<std::string(const std::string&)>;
std::string prepareStatement(const std::string& statement, const SynonymTranslator& synonyms);

} // namespace ocnp::data

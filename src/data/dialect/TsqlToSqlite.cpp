// Placeholder until the tokenizer-based translation lands: statements pass unchanged.
#include "data/dialect/TsqlToSqlite.h"

namespace ocnp::data::dialect {

Translation translate(const std::string& tsql, const TranslationContext&) { return {{tsql}}; }

void registerFunctions(sqlite3*) {}

} // namespace ocnp::data::dialect

// The embedded engine's translation of SQL Server statements, and the typing of their results. Text it cannot
// read is the one expected error; what it produces must be one or more statements SQLite is handed as they
// are.
#include "data/common/Error.h"
#include "data/dialect/ResultTypes.h"
#include "data/dialect/TsqlToSqlite.h"

#include <cstdint>
#include <string>

using namespace ocnp::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string tsql(reinterpret_cast<const char*>(data), size);
    dialect::TranslationContext ctx;
    ctx.currentDatabase = "EMPRESA";
    ctx.attachDatabase = [](const std::string& db) { return db.empty() ? std::string() : "db_" + db; };
    try {
        dialect::translate(tsql, ctx);
    } catch (const DbException&) {
    }
    // The result columns' types are read from the same text, whatever it holds, and never throw; every
    // table has one money column here.
    dialect::resultTypes(tsql, [](const std::string&) {
        return std::optional<std::vector<dialect::NamedType>>(
            std::vector<dialect::NamedType>{{"M", dialect::sqlTypeFromDeclared("money")}});
    });
    return 0;
}

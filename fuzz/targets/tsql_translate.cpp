// The embedded engine's translation of SQL Server statements. Text it cannot read is the one expected
// error; what it produces must be one or more statements SQLite is handed as they are.
#include "data/client/Error.h"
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
    return 0;
}

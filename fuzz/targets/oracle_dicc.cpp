// A statement rewritten into Oracle's dialect. An apostrophe never closed is the one expected error.
#include "FuzzSupport.h"
#include "data/common/Error.h"
#include "data/dialect/OracleDialect.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ocnp::Regional regional = ocnp::fuzz::regionalFor(data[0]);
    const std::string statement(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        ocnp::data::ORACLE_Dicc(statement, true, regional);
    } catch (const ocnp::data::DbException&) {
    }
    // Not an Oracle connection: the statement goes through untouched.
    if (ocnp::data::ORACLE_Dicc(statement, false, regional) != statement) __builtin_trap();
    return 0;
}

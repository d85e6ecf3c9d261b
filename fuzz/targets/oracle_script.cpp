// A script cut into statements for an Oracle connection, and the batch the transaction wrapper sends.
#include "FuzzSupport.h"
#include "data/common/Error.h"
#include "data/dbdll/ScriptText.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace ocnp::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ocnp::Regional regional = ocnp::fuzz::regionalFor(data[0]);
    const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string normalised = normaliseOracleScript(script);
    // Cutting always makes progress: each remainder is shorter than the text it was cut from.
    std::string text = normalised;
    while (auto cut = nextOracleStatement(text)) {
        if (cut->remainder.size() >= text.size()) __builtin_trap();
        std::string statement = cut->statement;
        FiltraSentenciaOracle(statement);
        text = cut->remainder;
    }
    try {
        oracleScriptActions(script, regional);
    } catch (const DbException&) {
    }
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = script.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(script.substr(from, nl - from));
    lines.push_back(script.substr(from));
    scriptBatch(lines);
    return 0;
}

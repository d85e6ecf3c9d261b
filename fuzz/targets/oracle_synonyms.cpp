// The reduced Oracle translation, the confidentiality synonyms and the statement preparation.
#include "data/common/Error.h"
#include "data/dialect/OracleDialect.h"

#include <cstdint>
#include <string>

using namespace ocnp::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        // Bit 0 of the first byte chooses between the Oracle and SQLOLEDB provider strings. A
        // DbException is an expected outcome and is ignored.
        TraduceOracle(text, (flags & 1) ? "Provider=OraOLEDB.Oracle;Data Source=X" : "Provider=SQLOLEDB");
    } catch (const DbException&) {
    }
    // Bits 1 and 2 drive the two flags of SS_TSinonimos, whose result is discarded.
    const std::string synonyms = SS_TSinonimos(text, flags & 2, flags & 4, "ocnp.exe", {"OCNP.EXE"}, {});
    // The callback handed to prepareStatement fixes both flags, unlike the call above.
    prepareStatement(text, [&](const std::string& s) { return SS_TSinonimos(s, false, true, "ocnp.exe"); });
    usesOracleProvider(text);
    (void)synonyms;
    return 0;
}

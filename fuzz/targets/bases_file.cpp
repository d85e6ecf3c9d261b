// BASES.TXT, the registered connections beside the executable: any bytes at all.
#include "FuzzSupport.h"
#include "access/RegisteredConnections.h"
#include "base/TextFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ocnp::access;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    parseRecordLine(bytes);
    const std::string path = ocnp::fuzz::writeScratchFile("BASES.TXT", bytes);
    std::vector<BaseRecord> records;
    try {
        records = readRecords(path);
    } catch (const ocnp::TextFileError&) {
        return 0;
    }
    const auto keys = listedKeys(records);
    if (keys.size() > records.size()) std::abort();
    for (const auto& r : records) {
        if (!findRecord(records, r.Nombre)) std::abort(); // every record can be found by its own key
        connectionKey(r.Servidor, r.Dbname);
    }
    return 0;
}

// consultas.qdn, the lookup catalogue: fixed records of 1202 bytes, but any bytes may be there.
#include "FuzzSupport.h"
#include "lookup/Catalogue.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ocnp::lookup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = ocnp::fuzz::writeScratchFile("consultas.qdn", bytes);
    const auto records = readCatalogue(path);
    if (records.size() > size / kRecordSize) std::abort(); // only whole records
    for (const auto& r : records) {
        columnList(r.Campos);
        // A record read back encodes to a whole record again.
        if (encodeRecord(r).size() != kRecordSize) std::abort();
        findCatalogueRecord(path, r.Tabla);
    }
    columnList(bytes);
    return 0;
}

#pragma once
// The lookup catalogue file "consultas.qdn": fixed records of 1202 bytes (name 100, table 100, columns 500,
// condition 500, CR LF), Windows-1252, blank-padded, that tell the lookup dialog what to show.
#include <optional>
#include <string>
#include <vector>

namespace ocnp::lookup {

constexpr size_t kRecordSize = 1202;

struct RegistroConsulta {
    std::string Nombre;
    std::string Tabla;
    std::string Campos;
    std::string Condicion;
};

// The lookup component of the utility library: what start-up hands it.
struct LookupComponent {
    std::string connectionString;
    bool flag = false;
    std::string catalogueFile; // the path it reports back
};
LookupComponent& lookupComponent();

// One record as written to the file (exactly kRecordSize bytes; fields cut to their widths).
std::string encodeRecord(const RegistroConsulta& r);
// Appends a record at record number (length / 1202) + 1. False when the file cannot be written.
bool appendRecord(const std::string& path, const RegistroConsulta& r);
// Every whole record of the file (fields trimmed, padding characters cleaned); empty when unreadable.
std::vector<RegistroConsulta> readCatalogue(const std::string& path);
// The eleven default lookups, in order.
const std::vector<RegistroConsulta>& defaultLookups();
// Appends the eleven default records to the component's catalogue file (creating it).
bool CrearCatalogoConsultas();

} // namespace ocnp::lookup

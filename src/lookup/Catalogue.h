#pragma once
// The lookup catalogue file "consultas.qdn": fixed records of 1202 bytes (name 100, table 100, columns 500,
// condition 500, CR LF), Windows-1252, blank-padded, that tell the lookup dialog what to show.
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::lookup {

constexpr size_t kRecordSize = 1202;

struct RegistroConsulta {
    std::string Nombre;
    std::string Tabla;
    std::string Campos;
    std::string Condicion;
};

// The lookup component of the utility library: start-up hands it the connection and the catalogue file;
// a lookup sets the key column (and any extra columns to return), shows it and reads back what was picked.
struct LookupComponent {
    // The connection the lookups read through and take their settings from (start-up hands it the main one).
    data::DB_Dll* db = nullptr;
    std::string connectionString;
    bool flag = false;
    std::string catalogueFile; // the path it reports back

    std::string keyColumn;
    // The extra columns whose values the next lookup returns; that lookup empties it.
    std::vector<std::string> returnColumns;
    // After a lookup: the picked row's key value (empty when nothing was picked) and its values of the
    // extra columns, in the same order (none when nothing was picked).
    std::string returnedKey;
    std::vector<std::string> returnedValues;
    // The operator chose a row in the last lookup (false when it was closed without a choice).
    bool picked = false;

    // Shows the rows of `statement` when it is given; else of `source`, a SELECT statement or a table
    // whose columns and condition come from the catalogue file (joined with `filter`). The operator picks
    // one row or none. When the rows cannot be read (the data layer has already reported why) nothing
    // is shown and nothing is returned.
    void show(const std::string& source, const std::string& filter = "", const std::string& statement = "");
    // The connection start-up handed over; raises an error when there is none.
    data::DB_Dll& database() const;
    // The statement show() reads for a source and filter when no statement is given.
    std::string statementFor(const std::string& source, const std::string& filter) const;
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
// The first record whose table (cleaned and trimmed) equals the trimmed `tabla`, ignoring case.
std::optional<RegistroConsulta> findCatalogueRecord(const std::string& path, const std::string& tabla);
// "|A|B|" as "A,B" (blanks around names dropped).
std::string columnList(const std::string& campos);

} // namespace ocnp::lookup

/*
 * Reads and writes the lookup catalogue as fixed-width records. field pads or cuts each
 * Windows-1252 value to its width, encodeRecord joins the four fields and CR LF, appendRecord
 * writes one record at the last whole-record boundary, and readCatalogue reads whole records back.
 * CrearCatalogoConsultas appends the defaults to the file the shared lookup component names,
 * findCatalogueRecord searches the file by table, and columnList turns a bar-separated column list
 * into a comma list.
 */
#include "lookup/Catalogue.h"

#include "base/FilePath.h"
#include "outside/Utility.h"

#include <filesystem>
#include <fstream>

namespace ocnp::lookup {

// A function-local static, made on first call, so every caller shares the one component and its
// catalogue file.
LookupComponent& lookupComponent() {
    static LookupComponent c;
    return c;
}

namespace {
// Width counts bytes after the conversion: longer text is cut, shorter is padded with blanks, e.g.
// "AB" at width 5 gives "AB   ".
std::string field(const std::string& utf8, size_t width) {
    std::string bytes = outside::toCp1252(utf8);
    if (bytes.size() > width) bytes.resize(width);
    bytes.append(width - bytes.size(), ' ');
    return bytes;
}
} // namespace

std::string encodeRecord(const RegistroConsulta& r) {
    // Nombre, Campos and Condicion are trimmed but Tabla is not; 100 + 100 + 500 + 500 + 2 makes
    // the 1202 of kRecordSize.
    std::string rec = field(outside::trim(r.Nombre), 100) + field(r.Tabla, 100) +
                      field(outside::trim(r.Campos), 500) + field(outside::trim(r.Condicion), 500) + "\r\n";
    return rec;
}

bool appendRecord(const std::string& path, const RegistroConsulta& r) {
    std::error_code ec;
    const std::filesystem::path file = filePath(path);
    // A missing file counts as size 0; an error from either filesystem call makes the append fail.
    auto size = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    if (ec) return false;
    // Record number (length / 1202) + 1: a partial record at the end is overwritten, never extended.
    auto offset = (size / kRecordSize) * kRecordSize;
    // in|out does not create a file, so when this open fails the file is made empty with an
    // out-only open and reopened for read-write. With a size of 2500 the offset is 2404, so the
    // 96-byte tail is overwritten.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) {
        f.open(file, std::ios::out | std::ios::binary);
        f.close();
        f.open(file, std::ios::in | std::ios::out | std::ios::binary);
    }
    if (!f) return false;
    f.seekp(static_cast<std::streamoff>(offset));
    std::string rec = encodeRecord(r);
    f.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    // True only when the stream is still good after the write.
    return static_cast<bool>(f);
}

std::vector<RegistroConsulta> readCatalogue(const std::string& path) {
    std::vector<RegistroConsulta> out;
    std::ifstream f(filePath(path), std::ios::binary);
    if (!f) return out;
    std::string rec(kRecordSize, '\0');
    auto text = [&](size_t from, size_t width) {
        return outside::trim(outside::cleanField(outside::fromCp1252(rec.substr(from, width))));
    };
    // Only full 1202-byte reads count, so a partial tail record is dropped; the offsets 0, 100,
    // 200 and 700 match encodeRecord, and the CR LF at 1200 is ignored.
    while (f.read(rec.data(), static_cast<std::streamsize>(kRecordSize))) {
        out.push_back({text(0, 100), text(100, 100), text(200, 500), text(700, 500)});
    }
    return out;
}

const std::vector<RegistroConsulta>& defaultLookups() {
    static const std::vector<RegistroConsulta> d = {
        {"ARTICULOS", "V_MA_ARTICULOS", "|DESCRIPCION|IDARTICULO|", ""},
        {"CLIENTES", "VT_CLIENTES", "|RAZON_SOCIAL|CODIGO|CONTACTO|", ""},
        {"PROVEEDORES", "VT_PROVEEDORES", "|RAZON_SOCIAL|CODIGO|", ""},
        {"CONTACTOS", "MA_CONTACTOS", "|Nombre_y_Apellido|Domicilio|Localidad|Telefono|", ""},
        {"VENDEDORES", "V_TA_VENDEDORES", "|NOMBRE|IDVENDEDOR|", ""},
        {"TECNICOS", "V_TA_TECNICOS", "|NOMBRE|IDTECNICO|", ""},
        {"MANTENIMIENTOS", "V_MA_MANTENIMIENTOS", "|DESCRIPCION|CODIGO|", ""},
        {"CUENTAS", "MA_CUENTAS", "|DESCRIPCION|CODIGO|", ""},
        {"TAREAS", "V_TA_Tareas", "|Descripcion|IdTarea|", ""},
        {"UnidadNegocio", "V_TA_UnidadNegocio", "|Descripcion|Codigo|", ""},
        {"DEPOSITO", "V_TA_DEPOSITO", "|Descripcion|IdDeposito|", ""},
    };
    return d;
}

bool CrearCatalogoConsultas() {
    const std::string path = lookupComponent().catalogueFile;
    if (path.empty()) return false;
    bool ok = true;
    for (const auto& r : defaultLookups())
        ok = appendRecord(path, r) && ok;
    return ok;
}


std::optional<RegistroConsulta> findCatalogueRecord(const std::string& path, const std::string& tabla) {
    const std::string want = outside::trim(tabla);
    // The whole file is read on each call, and the first matching record wins.
    for (auto& r : readCatalogue(path))
        if (outside::equalsIgnoreCase(r.Tabla, want)) return r;
    return std::nullopt;
}

std::string columnList(const std::string& campos) {
    std::string out;
    size_t from = 0;
    // `<=` lets a trailing bar leave from at the end, where the empty name is skipped; "|A| B |"
    // gives "A,B", and "||" adds nothing.
    while (from <= campos.size()) {
        size_t bar = campos.find('|', from);
        std::string name =
            outside::trim(campos.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (!name.empty()) out += (out.empty() ? "" : ",") + name;
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return out;
}

} // namespace ocnp::lookup

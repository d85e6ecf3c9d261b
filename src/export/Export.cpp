#include "export/Export.h"

#include "base/AppPaths.h"
#include "base/Operator.h"
#include "base/Steps.h"
#include "base/TextFile.h"
#include "data/dbdll/DB_Dll.h"
#include "data/dbdll/ErrorLog.h"
#include "outside/Utility.h"
#include "startup/Audit.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ocnp::exportjob {

namespace fs = std::filesystem;

ExportSettings ExportSettings::fromSettingsFile() {
    ExportSettings s;
    const char* ini = "ZO000zi.INI";
    s.carpeta1 = outside::readSetting(ini, "Exportacion", "CarpetaSucursal1", s.carpeta1);
    s.carpeta2 = outside::readSetting(ini, "Exportacion", "CarpetaSucursal2", s.carpeta2);
    s.servidor1 = outside::readSetting(ini, "Exportacion", "ServidorSucursal1", s.servidor1);
    s.servidor2 = outside::readSetting(ini, "Exportacion", "ServidorSucursal2", s.servidor2);
    return s;
}

namespace {
bool plainIdentifierChar(unsigned char c, bool first) {
    if (std::isalpha(c) || c == '_') return true;
    return !first && (std::isdigit(c) || c == '@' || c == '$' || c == '#');
}
} // namespace

std::optional<std::string> linkedServerName(const std::string& value) {
    const std::string v = outside::trim(value);
    if (v.empty()) return v;
    constexpr size_t kMaxName = 128;
    if (v.front() == '[') {
        if (v.size() < 3 || v.back() != ']') return std::nullopt;
        const std::string inner = v.substr(1, v.size() - 2);
        size_t length = 0;
        for (size_t i = 0; i < inner.size(); ++i, ++length) {
            const unsigned char c = static_cast<unsigned char>(inner[i]);
            if (c < 32 || c == 127) return std::nullopt;
            if (c == ']') {
                // A bracket inside the name is written twice.
                if (i + 1 >= inner.size() || inner[i + 1] != ']') return std::nullopt;
                ++i;
            }
        }
        if (length > kMaxName || outside::trim(inner).empty()) return std::nullopt;
        return v;
    }
    if (v.size() > kMaxName) return std::nullopt;
    for (size_t i = 0; i < v.size(); ++i)
        if (!plainIdentifierChar(static_cast<unsigned char>(v[i]), i == 0)) return std::nullopt;
    return "[" + v + "]";
}

std::string exportStatement(const std::string& linkedServer, const std::string& database, const DateTime& desde) {
    // Without a linked server the branch database is on the company's own server.
    const std::string prefix = linkedServer.empty() ? std::string() : linkedServer + ".";
    std::string s = "select a.fecha, a.tc, a.idcomprobante,  B.IDARTICULO, B.IDUNIDAD, B.CANTIDAD from";
    s += " ";
    s += prefix + "[" + database + "].[dbo].[C_MV_CPTE] A INNER JOIN  ";
    s += prefix + "[" + database + "].[dbo].[C_MV_CPTEINSUMOS] B";
    s += " ON A.TC = B.TC AND A.IDCOMPROBANTE = B.IDCOMPROBANTE";
    s += " WHERE A.TC = 'OC' AND  A.CUENTA = '";
    s += kCuenta;
    s += "' AND A.FECHA >= '";
    s += desde.format("dd/mm/yyyy");
    s += "'";
    s += " ORDER BY IDCOMPROBANTE";
    return s;
}

std::string exportFileName(const std::string& idComprobante, const DateTime& fecha) {
    // The voucher id comes from the database: it must never name another folder or a device.
    std::string id;
    for (unsigned char c : idComprobante) {
        bool bad = c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                   c == '>' || c == '|';
        id += bad ? '_' : static_cast<char>(c);
    }
    if (id == "." || id == "..") id = "_";
    return "OC_" + id + "_" + fecha.format("dd_mm_yyyy") + ".txt";
}

std::string exportLine(const Variant& idArticulo, const Variant& idUnidad, const Variant& cantidad) {
    std::string q = cantidad.isNull() ? "NULL" : outside::nullSafe(cantidad).toString();
    return outside::nullSafeText(idArticulo) + "," + outside::nullSafeText(idUnidad) + "," + q;
}

void ensureFolder(const std::string& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        const std::string text = "No se pudo crear la carpeta " + folder;
        // The operator reads it in Spanish; the system's own words go to the error log.
        data::logSystemError("CargarOrdenDeCompra", 76,
                             text + ": " + (ec ? ec.message() : "not a directory"));
        throw RaisedError(
            76,
            text + ": " + (ec ? fileErrorText(ec.default_error_condition().value()) : "no es una carpeta"),
            "CargarOrdenDeCompra");
    }
#ifdef _WIN32
    // A new export folder is read-only and hidden, as the suite's other programs expect it.
    std::wstring w = fs::path(folder).wstring();
    SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
#endif
    // On POSIX a read-only folder would refuse the files themselves, and hidden means a leading dot;
    // the folder keeps its normal attributes there.
}

namespace {
// One order's file, written under a temporary name until it is complete.
class OrderFile {
public:
    OrderFile(const std::string& folder, const std::string& name)
        : final_((fs::path(folder) / name).string()), temp_((fs::path(folder) / ("." + name + ".part")).string()) {
        out_.open(temp_, std::ios::binary | std::ios::trunc);
        if (!out_) throw RaisedError(75, "No se pudo escribir el archivo " + final_, "CargarOrdenDeCompra");
    }
    ~OrderFile() {
        if (!done_) {
            out_.close();
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    void writeLine(const std::string& utf8) {
        std::string bytes = outside::toCp1252(utf8);
        bytes += "\r\n";
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) throw RaisedError(61, "No se pudo escribir el archivo " + final_, "CargarOrdenDeCompra");
    }
    void commit() {
        out_.close();
        if (!out_) throw RaisedError(61, "No se pudo escribir el archivo " + final_, "CargarOrdenDeCompra");
        std::error_code ec;
        fs::rename(temp_, final_, ec);
        if (ec) {
            const std::string text = "No se pudo escribir el archivo " + final_;
            data::logSystemError("CargarOrdenDeCompra", 75, text + ": " + ec.message());
            throw RaisedError(75, text + ": " + fileErrorText(ec.default_error_condition().value()),
                              "CargarOrdenDeCompra");
        }
        done_ = true;
    }

private:
    std::string final_, temp_;
    std::ofstream out_;
    bool done_ = false;
};
} // namespace

BranchResult exportBranch(const std::string& statement, const std::string& folder) {
    BranchResult result;
    result.folder = folder;
    data::DB_Dll& db = data::DbPrincipal();
    data::RecordsetPtr rs;
    db.AbrirRecordset(statement, rs, nullptr, data::kOpenForwardOnly, data::kLockReadOnly, -1, true);
    if (!rs || rs->state() != data::kStateOpen)
        throw RaisedError(data::err::kObjectClosed, "No se pudieron leer las órdenes de compra", "CargarOrdenDeCompra");
    if (rs->bof()) {
        db.CierraRecordset(rs);
        return result;
    }
    const size_t fFecha = 0, fId = 2, fArticulo = 3, fUnidad = 4, fCantidad = 5;
    std::string current;
    std::unique_ptr<OrderFile> file;
    while (!rs->eof()) {
        std::string id = outside::nullSafeText(rs->field(fId).value());
        if (!file || !outside::equalsIgnoreCase(id, current)) {
            if (file) {
                file->commit();
                ++result.files;
            }
            current = id;
            auto fecha = rs->field(fFecha).value().toDate();
            if (!fecha) throw RaisedError(13, "Fecha inválida en la orden " + id, "CargarOrdenDeCompra");
            file = std::make_unique<OrderFile>(folder, exportFileName(id, *fecha));
        }
        file->writeLine(exportLine(rs->field(fArticulo).value(), rs->field(fUnidad).value(),
                                   rs->field(fCantidad).value()));
        ++result.lines;
        rs->moveNext();
    }
    if (file) {
        file->commit();
        ++result.files;
    }
    db.CierraRecordset(rs);
    return result;
}

void CargarOrdenDeCompra(const std::function<void()>& unload) {
    ExportSettings settings = ExportSettings::fromSettingsFile();
    // The linked-server names go into the statements as they are: only names can be accepted.
    for (auto [key, value] :
         {std::pair<const char*, std::string*>{"ServidorSucursal1", &settings.servidor1},
          std::pair<const char*, std::string*>{"ServidorSucursal2", &settings.servidor2}}) {
        auto name = linkedServerName(*value);
        if (!name)
            throw RaisedError(
                kErrInvalidArgument,
                std::string("El servidor vinculado ") + key +
                    " de ZO000zi.INI no es un nombre valido (se admite un nombre entre corchetes, "
                    "un identificador o nada para el servidor local)",
                "CargarOrdenDeCompra");
        *value = *name;
    }
    const std::string folder1 = AppPaths::mapPath(settings.carpeta1);
    const std::string folder2 = AppPaths::mapPath(settings.carpeta2);
    const DateTime desde = startup::FechaServidor().date().addDays(-10);

    ensureFolder(folder1);
    exportBranch(exportStatement(settings.servidor1, "VADIREV", desde), folder1);
    ensureFolder(folder2);
    exportBranch(exportStatement(settings.servidor2, "DOROVAV", desde), folder2);

    currentOperator().messageBox("REVISE LAS CARPETAS \r\n\r\n" + folder1 + "\r\n" + folder2 + "\r\n\r\n",
                                 kInformation, "PROCESO FINALIZADO  ");
    if (unload) unload();
}

} // namespace ocnp::exportjob

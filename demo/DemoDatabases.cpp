#include "demo/DemoDatabases.h"

#include "base/FilePath.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>

namespace ocnp::demo {

// The suite's cipher, kept apart so that the data itself does not depend on the utility library.
std::string defaultEncipher(const std::string& plain);

namespace {
namespace fs = std::filesystem;

using Value = std::variant<std::nullptr_t, long long, double, std::string>;

class Database {
public:
    explicit Database(const std::string& path) : path_(path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : "sin memoria";
            sqlite3_close(db_);
            throw std::runtime_error("no se pudo crear " + path + ": " + why);
        }
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() {
        for (auto& [sql, st] : cache_)
            sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error(path_ + ": " + why);
        }
    }

    // Runs one statement with its parameters; prepared statements are kept for the bulk inserts.
    void run(const std::string& sql, const std::vector<Value>& values) {
        sqlite3_stmt*& st = cache_[sql];
        if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(path_ + ": " + sqlite3_errmsg(db_) + " in " + sql);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < values.size(); ++i) {
            int at = static_cast<int>(i) + 1;
            const Value& v = values[i];
            if (std::holds_alternative<long long>(v))
                sqlite3_bind_int64(st, at, std::get<long long>(v));
            else if (std::holds_alternative<double>(v))
                sqlite3_bind_double(st, at, std::get<double>(v));
            else if (std::holds_alternative<std::string>(v)) {
                const std::string& s = std::get<std::string>(v);
                sqlite3_bind_text(st, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            } else
                sqlite3_bind_null(st, at);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error(path_ + ": " + sqlite3_errmsg(db_) + " in " + sql);
    }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> cache_;
};

Value text(const std::string& s) {
    return s;
}
Value integer(long long n) {
    return n;
}
Value money(double d) {
    return std::round(d * 10000.0) / 10000.0;
}
const Value kNull = nullptr;

std::string isoDay(const DateTime& today, int daysAgo) {
    return today.date().addDays(-daysAgo).toIso();
}

std::string padNumber(long long n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, n);
    return buf;
}

// Creates a database file from nothing: a file left over from an earlier run is removed first.
std::string freshFile(const fs::path& folder, const std::string& name) {
    const fs::path file = folder / filePath(name + ".db");
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::path each = file;
        each += suffix;
        fs::remove(each, ec);
    }
    return pathText(file); // UTF-8, as SQLite takes file names
}

// --- company database ---------------------------------------------------------------------------

void addConfiguration(Database& db, const std::string& clave, const std::string& grupo,
                      const std::string& valor) {
    db.run("INSERT INTO TA_CONFIGURACION (CLAVE, GRUPO, VALOR, VALORAUX, PoliticaNegocio) VALUES (?, ?, ?, "
           "'', 0)",
           {text(clave), text(grupo), text(valor)});
}

void addCompanySettings(Database& db) {
    addConfiguration(db, "CFONDO", "DATOS", "16774118");
    addConfiguration(db, "CLETRA", "DATOS", "0");
    addConfiguration(db, "CANTIDADDECIMALES", "DATOS", "2");
    addConfiguration(db, "THEME", "DATOS", "1");
    addConfiguration(db, "TITULOCLIENTES", "DATOS", "Clientes");
    addConfiguration(db, "TITULOPROVEEDORES", "DATOS", "Proveedores");
    addConfiguration(db, "MOSTRARSTOCKENCONSULTAS", "DATOS", "NO");
    addConfiguration(db, "EXIGECLAVECONSULTALIKEARTICULOS", "DATOS", "NO");
    addConfiguration(db, "SS_CONFIDENCIALIDAD", "DATOS", "NO");
    addConfiguration(db, "UTILIZARFECHADIA", "DATOS", "NO");
    addConfiguration(db, "USACONSULTALIKE", "DATOS", "SI");
    addConfiguration(db, "RAZONSOCIAL", "EMPRESA", "Empresa Demo S.A.");
}

void addUsers(Database& db) {
    // Passwords are filled in afterwards, enciphered (see fillUserPasswords).
    for (const DemoUser& u : demoUsers())
        db.run("INSERT INTO TA_USUARIOS (NOMBRE, SISTEMA, Password, Administrador, NombreCompleto) "
               "VALUES (?, ?, NULL, ?, ?)",
               {text(u.nombre), text(u.sistema), integer(u.administrador ? 1 : 0), text(u.nombre)});
}

void fillUserPasswords(Database& db, const std::function<std::string(const std::string&)>& encipher) {
    for (const DemoUser& u : demoUsers()) {
        if (u.password.empty()) continue;
        db.run("UPDATE TA_USUARIOS SET Password = ? WHERE NOMBRE = ? AND SISTEMA = ?",
               {text(encipher(u.password)), text(u.nombre), text(u.sistema)});
    }
}

void addMenu(Database& db) {
    struct Task {
        const char* clave;
        const char* proceso;
        const char* nombre;
    };
    const Task tasks[] = {
        {"0101", "C:\\OSKA\\OCNP.EXE", "Exportacion de Ordenes de Compra"},
        {"0102", "C:\\OSKA\\VENTAS.EXE", "Ventas"},
        {"0103", "C:\\OSKA\\ZO000ZI.EXE", "Menu Principal"},
        {"0104", "C:\\OSKA\\CONTAB.EXE", "Contabilidad"},
    };
    long long order = 1;
    for (const Task& t : tasks)
        db.run("INSERT INTO TA_MENU (Clave, Proceso, Nombre, Orden) VALUES (?, ?, ?, ?)",
               {text(t.clave), text(t.proceso), text(t.nombre), integer(order++)});
    const std::pair<const char*, const char*> grants[] = {
        {"ADMIN", "0101"},    {"ADMIN", "0102"},    {"ADMIN", "0103"},    {"VENTAS", "0102"},
        {"OPERADOR", "0101"}, {"D'ANGELO", "0101"}, {"CONTADOR", "0104"},
    };
    for (const auto& [user, task] : grants)
        db.run("INSERT INTO TA_TAREAS (USUARIO, TAREA) VALUES (?, ?)", {text(user), text(task)});
}

void addLookups(Database& db) {
    const std::pair<const char*, const char*> types[] = {
        {"FP", "Factura Proforma"},
        {"NCFP", "Nota de Credito Proforma"},
        {"FC", "Factura de Compra"},
        {"OC", "Orden de Compra"},
        {"RM", "Remito"},
        {"FV", "Factura de Venta"},
        {"NCV", "Nota de Credito de Venta"},
    };
    for (const auto& [code, name] : types)
        db.run("INSERT INTO TA_COMPROBANTES (Codigo, Descripcion, Modulo) VALUES (?, ?, 'VENTAS')",
               {text(code), text(name)});

    struct Article {
        const char* id;
        const char* name;
        const char* unit;
        double price;
    };
    const Article articles[] = {
        {"A-100", "Tornillo autoperforante 8x1", "UN", 300},
        {"A-200", "Arandela plana 1/4", "UN", 100},
        {"B-310", "Cable unipolar 2,5 mm", "MT", 800},
        {"C-020", "Pintura latex interior 20 l", "LT", 4600},
        {"D-777", "Cinta aisladora 20 m", "UN", 700},
        {"E-050", "Yerba mate 1 kg", "KG", 2200},
        {"0-001", "Articulo de servicio", "UN", 0},
    };
    for (const Article& a : articles)
        db.run("INSERT INTO MA_ARTICULOS (IDARTICULO, DESCRIPCION, IDUNIDAD, MAYOR, PRECIO, SUSPENDIDO) "
               "VALUES (?, ?, ?, ?, ?, 0)",
               {text(a.id), text(a.name), text(a.unit), text(a.id), money(a.price)});

    const char* const clients[][4] = {
        {"C0001", "Almacen Don Pepe", "Jose Perez", "20123456789"},
        {"C0002", "Ferreteria El Tornillo", "Ana Gomez", "30712345678"},
        {"C0003", "Distribuidora Sur", "Luis Diaz", "30798765432"},
        {"C0004", "Kiosco La Esquina", "Marta Ruiz", "27234567890"},
        {"C0005", "Panaderia San Martin", "Pedro Sosa", "20345678901"},
        {"C0006", "Libreria Central", "Carla Vega", "30611122233"},
        {"C0007", "Bar \"El Ñandú\"", "Iñaki Muñoz", "20999888777"},
    };
    for (const auto& c : clients)
        db.run(
            "INSERT INTO MA_CLIENTES (CODIGO, RAZON_SOCIAL, CONTACTO, NUMERO_DOCUMENTO, ZONA, Dada_De_Baja) "
            "VALUES (?, ?, ?, ?, '1', 0)",
            {text(c[0]), text(c[1]), text(c[2]), text(c[3])});
    db.run(
        "INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL, CONTACTO, NUMERO_DOCUMENTO) VALUES (?, ?, ?, ?)",
        {text(kSupplierAccount), text("Proveedora Central S.A."), text("Compras"), text("30700000001")});
    db.run(
        "INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL, CONTACTO, NUMERO_DOCUMENTO) VALUES (?, ?, ?, ?)",
        {text("211010190"), text("Insumos del Litoral SRL"), text("Ventas"), text("30700000002")});
    const char* const accounts[][2] = {{kSupplierAccount, "Proveedora Central S.A."},
                                       {"211010190", "Insumos del Litoral SRL"},
                                       {"113020001", "Deudores por ventas"},
                                       {"411010001", "Ventas"}};
    for (const auto& a : accounts)
        db.run("INSERT INTO MA_CUENTAS (CODIGO, DESCRIPCION) VALUES (?, ?)", {text(a[0]), text(a[1])});
    db.run("INSERT INTO MA_CONTACTOS (Nombre_y_Apellido, Domicilio, Localidad, Telefono) VALUES (?, ?, ?, ?)",
           {text("Jose Perez"), text("San Martin 123"), text("Rosario"), text("0341-4000000")});
    db.run("INSERT INTO V_TA_VENDEDORES (IDVENDEDOR, NOMBRE) VALUES ('1', 'Vendedor Uno')", {});
    db.run("INSERT INTO V_TA_TECNICOS (IDTECNICO, NOMBRE) VALUES ('1', 'Tecnico Uno')", {});
    db.run("INSERT INTO V_MA_MANTENIMIENTOS (CODIGO, DESCRIPCION) VALUES ('M1', 'Service anual')", {});
    db.run("INSERT INTO V_TA_Tareas (IdTarea, Descripcion) VALUES ('T1', 'Instalacion')", {});
    db.run("INSERT INTO V_TA_UnidadNegocio (Codigo, Descripcion) VALUES ('UN1', 'Comercial')", {});
    db.run("INSERT INTO V_TA_DEPOSITO (IdDeposito, Descripcion) VALUES ('1', 'Deposito central')", {});
}

// A sales voucher as the viewer sees it: its lines in the detail, its totals in the VAT book.
struct SaleLine {
    std::string article;
    std::string description;
    double quantity;
    double price;
    bool exempt = false;
};
struct Sale {
    std::string tc, sucursal, numero, letra;
    int daysAgo;
    std::string cliente, nombre;
    std::vector<SaleLine> lines;
    enum class Book { Agrees, Differs, OnlyDetail, OnlyBook } book;
    double bookNetDelta = 0;         // added to the VAT book's net amount when it differs
    std::string livaTipo = "Ventas"; // empty: the old entries with no VAT-book type (first line only)
};

double lineNet(const SaleLine& l) {
    return l.quantity * l.price;
}
double lineWithVat(const SaleLine& l) {
    return l.exempt ? lineNet(l) : lineNet(l) * 1.21;
}

void addSale(Database& db, const DateTime& today, const Sale& s) {
    const std::string id = s.sucursal + s.numero + s.letra;
    const std::string fecha = isoDay(today, s.daysAgo);
    double taxed = 0, exempt = 0;
    if (s.book != Sale::Book::OnlyBook) {
        db.run("INSERT INTO MV_CPTE (TC, IdComprobante, FECHA, Cuenta, Nombre) VALUES (?, ?, ?, ?, ?)",
               {text(s.tc), text(id), text(fecha), text(s.cliente), text(s.nombre)});
        long long secuencia = 1;
        for (const SaleLine& l : s.lines) {
            db.run("INSERT INTO v_mv_cpteinsumos (TC, IdComprobante, Secuencia, IdArticulo, Descripcion, "
                   "Cantidad, "
                   "Precio, ValorVenta, ValorVtaCIva) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {text(s.tc), text(id), integer(secuencia++), text(l.article), text(l.description),
                    l.quantity, money(l.price), money(lineNet(l)), money(lineWithVat(l))});
        }
    }
    for (const SaleLine& l : s.lines)
        (l.exempt ? exempt : taxed) += lineNet(l);
    if (s.book == Sale::Book::OnlyDetail) return;
    if (s.book == Sale::Book::Differs) taxed += s.bookNetDelta;
    const double vat = taxed * 0.21;
    const double total = taxed + exempt + vat;
    const Value tipo = s.livaTipo.empty() ? kNull : text(s.livaTipo);
    const std::string insert =
        "INSERT INTO MV_ASIENTOS (FECHA, TC, SUCURSAL, NUMERO, LETRA, cabNombre, CUENTA, LIVA_TIPO, "
        "SECUENCIA, "
        "DEBE, HABER, LIVA_ImpNetoGrav, LIVA_EXENTO, LIVA_ImpNetoNGrav, LIVA_IVA, LIVA_TOTAL) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // First line: the customer's debit, carrying the VAT-book amounts.
    db.run(insert, {text(fecha), text(s.tc), text(s.sucursal), text(s.numero), text(s.letra), text(s.nombre),
                    text(s.cliente), tipo, integer(1), money(total), money(0), money(taxed), money(exempt),
                    money(0), money(vat), money(total)});
    // Sales and VAT credits: no VAT-book type, so the discrepancy query leaves them out.
    db.run(insert, {text(fecha), text(s.tc), text(s.sucursal), text(s.numero), text(s.letra), text(s.nombre),
                    text("411010001"), kNull, integer(2), money(0), money(taxed + exempt), money(0), money(0),
                    money(0), money(0), money(0)});
    db.run(insert, {text(fecha), text(s.tc), text(s.sucursal), text(s.numero), text(s.letra), text(s.nombre),
                    text("214010001"), kNull, integer(3), money(0), money(vat), money(0), money(0), money(0),
                    money(0), money(0)});
}

void addSales(Database& db, const DateTime& today) {
    using B = Sale::Book;
    const SaleLine tornillos{"A-100", "Tornillo autoperforante 8x1", 10, 300};
    const SaleLine arandelas{"A-200", "Arandela plana 1/4", 25, 100};
    const SaleLine cable{"B-310", "Cable unipolar 2,5 mm", 12, 800};
    const SaleLine pintura{"C-020", "Pintura latex interior 20 l", 2, 4600};
    const SaleLine cinta{"D-777", "Cinta aisladora 20 m", 3, 700};
    const SaleLine yerba{"E-050", "Yerba mate 1 kg", 4, 2200, true};
    // Amounts are whole hundreds so that net, VAT and totals are exact in any number type.
    const std::vector<Sale> sales = {
        {"FP", "0003", "00000101", "A", 20, "C0001", "Almacen Don Pepe", {tornillos, arandelas}, B::Agrees},
        {"FP",
         "0003",
         "00000102",
         "B",
         15,
         "C0002",
         "Ferreteria El Tornillo",
         {cable, pintura, yerba},
         B::Agrees},
        {"NCFP", "0003", "00000012", "A", 12, "C0001", "Almacen Don Pepe", {arandelas}, B::Agrees, 0, ""},
        // A line entered twice in the detail.
        {"FP",
         "0003",
         "00000103",
         "A",
         10,
         "C0003",
         "Distribuidora Sur",
         {cable, cinta, cinta},
         B::Differs,
         -2100},
        // The VAT book holds 500 more than the lines.
        {"FP", "0003", "00000104", "B", 6, "C0004", "Kiosco La Esquina", {tornillos, cinta}, B::Differs, 500},
        {"FP",
         "0003",
         "00000105",
         "A",
         3,
         "C0005",
         "Panaderia San Martin",
         {yerba, arandelas},
         B::OnlyDetail},
        {"FP", "0003", "00000106", "B", 2, "C0006", "Libreria Central", {pintura}, B::OnlyBook},
        {"FP",
         "0004",
         "00000201",
         "A",
         1,
         "C0007",
         "Bar \"El Ñandú\"",
         {yerba, tornillos},
         B::Agrees,
         0,
         "VENTAS"},
    };
    for (const Sale& s : sales)
        addSale(db, today, s);

    // A purchase entry: its VAT-book type is not a sales one, so it never shows in the viewer.
    db.run("INSERT INTO MV_ASIENTOS (FECHA, TC, SUCURSAL, NUMERO, LETRA, cabNombre, CUENTA, LIVA_TIPO, "
           "SECUENCIA, "
           "LIVA_ImpNetoGrav, LIVA_EXENTO, LIVA_ImpNetoNGrav, LIVA_IVA, LIVA_TOTAL) "
           "VALUES (?, 'FC', '0001', '00004567', 'A', 'Proveedora Central S.A.', ?, 'Compras', 1, 1000, 0, "
           "0, 210, 1210)",
           {text(isoDay(today, 5)), text(kSupplierAccount)});
}

void writeCompany(const fs::path& folder, const DemoOptions& o, DemoResult& result) {
    std::string path = freshFile(folder, kCompanyDb);
    Database db(path);
    db.exec("BEGIN");
    db.exec(companySchemaSql());
    addCompanySettings(db);
    addUsers(db);
    addMenu(db);
    addLookups(db);
    addSales(db, o.today);
    fillUserPasswords(db, o.encipher ? o.encipher : defaultEncipher);
    db.exec("COMMIT");
    result.files.push_back(path);
}

void writeStatistics(const fs::path& folder, DemoResult& result) {
    std::string path = freshFile(folder, kStatisticsDb);
    Database db(path);
    db.exec("BEGIN");
    db.exec(statisticsSchemaSql());
    addConfiguration(db, "TIMEOUT", "BaseDeDatos", "60");
    db.exec("COMMIT");
    result.files.push_back(path);
}

// --- branch databases -----------------------------------------------------------------------------

struct OrderLine {
    std::string article;
    std::optional<std::string> unit;
    std::optional<double> quantity;
    double price;
};

class BranchWriter {
public:
    BranchWriter(Database& db, const DateTime& today, std::string sucursal)
        : db_(db), today_(today), sucursal_(std::move(sucursal)) {}

    void add(const std::string& tc, const std::string& cuenta, int daysAgo,
             const std::vector<OrderLine>& lines, const std::string& nombre = "Proveedora Central S.A.") {
        const std::string id = sucursal_ + padNumber(++number_, 8) + "X";
        double total = 0;
        for (const OrderLine& l : lines)
            total += l.quantity.value_or(0) * l.price;
        db_.run(
            "INSERT INTO C_MV_CPTE (TC, IDCOMPROBANTE, CUENTA, FECHA, NOMBRE, TOTAL) VALUES (?, ?, ?, ?, ?, "
            "?)",
            {text(tc), text(id), text(cuenta), text(isoDay(today_, daysAgo)), text(nombre), money(total)});
        long long secuencia = 1;
        for (const OrderLine& l : lines)
            db_.run(
                "INSERT INTO C_MV_CPTEINSUMOS (TC, IDCOMPROBANTE, SECUENCIA, IDARTICULO, IDUNIDAD, CANTIDAD, "
                "PRECIO) VALUES (?, ?, ?, ?, ?, ?, ?)",
                {text(tc), text(id), integer(secuencia++), text(l.article), l.unit ? text(*l.unit) : kNull,
                 l.quantity ? Value(*l.quantity) : kNull, money(l.price)});
    }

private:
    Database& db_;
    DateTime today_;
    std::string sucursal_;
    long long number_ = 0;
};

const OrderLine kCatalogue[] = {
    {"A-100", "UN", 100, 300},     {"A-200", "UN", 250, 100},       {"B-310", "MT", 12.5, 800},
    {"C-020", "LT", 4, 4600},      {"D-777", std::nullopt, 6, 700}, {"E-050", "KG", 0.75, 2200},
    {"A-100  ", "UN", 1.125, 300}, // an article code stored with trailing blanks
};
constexpr int kCatalogueSize = sizeof kCatalogue / sizeof kCatalogue[0];

std::vector<OrderLine> linesFor(int order, int count) {
    std::vector<OrderLine> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(kCatalogue[(order * 3 + i) % kCatalogueSize]);
    return lines;
}

void writeBranch(const fs::path& folder, const std::string& name, const std::string& sucursal,
                 const DemoOptions& o, DemoResult& result) {
    std::string path = freshFile(folder, name);
    Database db(path);
    db.exec("BEGIN");
    db.exec(branchSchemaSql());
    BranchWriter w(db, o.today, sucursal);
    const bool first = sucursal == "0001";
    if (o.orders > 0) {
        // Every order within the export's window (the server date minus 10 days, counted from midnight).
        for (int i = 0; i < o.orders; ++i)
            w.add("OC", kSupplierAccount, i % 10, linesFor(i, o.linesPerOrder));
    } else {
        // Orders of the fixed account over the last 30 days: those up to 10 days back are exported.
        const std::vector<int> days = first ? std::vector<int>{0, 2, 4, 6, 9, 10, 11, 15, 20, 29}
                                            : std::vector<int>{0, 1, 3, 8, 10, 13, 22, 28};
        int order = 0;
        for (int d : days)
            w.add("OC", kSupplierAccount, d, linesFor(order, 2 + order % 3)), ++order;
        // An order whose header has no lines: the export's join leaves it out.
        w.add("OC", kSupplierAccount, 5, {});
        if (!first) {
            std::vector<OrderLine> withNull = linesFor(1, 2);
            withNull.push_back({"B-310", "MT", std::nullopt, 800}); // a quantity not entered yet
            w.add("OC", kSupplierAccount, 7, withNull);
        }
    }
    // What the export must leave alone: other suppliers' orders and other voucher types of the fixed account.
    w.add("OC", "211010190", 1, linesFor(2, 3), "Insumos del Litoral SRL");
    w.add("OC", "211010190", 4, linesFor(3, 2), "Insumos del Litoral SRL");
    w.add("OC", "113020001", 6, linesFor(4, 2), "Deudores por ventas");
    w.add("FC", kSupplierAccount, 2, linesFor(5, 2));
    w.add("RM", kSupplierAccount, 3, linesFor(6, 3));
    db.exec("COMMIT");
    result.files.push_back(path);
}

} // namespace

const std::vector<DemoUser>& demoUsers() {
    static const std::vector<DemoUser> users = {
        {"ADMIN", "OSKA", "admin", true},       {"VENTAS", "zo000zi", "Ventas2026", false},
        {"OPERADOR", "OSKA", "", false},        // no password stored
        {"D'ANGELO", "OSKA", "clave'1", false}, // apostrophes in name and password
        {"CONTADOR", "CONTAB", "conta", false}, // another system's user only
    };
    return users;
}

DemoResult createDemoDatabases(const std::string& folder, const DemoOptions& options) {
    if (options.orders < 0 || options.linesPerOrder < 0)
        throw std::invalid_argument("las órdenes y las líneas por orden no pueden ser negativas");
    const fs::path dir = filePath(folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw std::runtime_error("no se pudo crear la carpeta " + folder);
    DemoResult result;
    writeCompany(dir, options, result);
    writeStatistics(dir, result);
    writeBranch(dir, kFirstBranchDb, "0001", options, result);
    if (options.withSecondBranch)
        writeBranch(dir, kSecondBranchDb, "0002", options, result);
    else
        freshFile(dir, kSecondBranchDb);
    return result;
}

} // namespace ocnp::demo

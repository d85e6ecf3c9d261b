#pragma once
// A small company database on the embedded engine, in a temporary data folder.
#include "base/FilePath.h"
#include "data/dbdll/DB_Dll.h"
#include "support/Scripted.h"

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

namespace ocnp::testing {

inline void execSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file);
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
    std::string err = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + err);
}

// The first column of the first row of a query on a database file, read directly: "<null>", "<none>"
// when there is no row, "<error>" when the query cannot run.
inline std::string queryOne(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string v = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        if (sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>"
                                                          : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            v = "<none>";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// The names of the entries of a folder, as UTF-8 (none when it does not exist).
inline std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.insert(pathText(it->path().filename()));
    return names;
}

// Opens the main data-access object on a database of `server`, as start-up does with the suite's usual
// login (the database name is also the user and the password).
inline data::DB_Dll& openCompany(const std::string& server, const std::string& name, bool muestraError = false) {
    data::DB_Dll& db = data::DbPrincipal();
    db.settings().gServidor = server;
    db.settings().gDBName = db.settings().gUsuario = db.settings().gUserPassWord = name;
    db.OpenServerADODB(false, 3, "", true, muestraError);
    return db;
}

// The same on an embedded database.
inline data::DB_Dll& openEmbeddedCompany(const std::string& name = "EMPRESA", bool muestraError = false) {
    return openCompany("(embedded)", name, muestraError);
}

struct EmbeddedFixture {
    TempDir dir;
    ScopedEnv dataDir{"OCNP_DATA_DIR", dir.str()};

    std::string db(const std::string& name) const { return dir.file(name + ".db"); }

    // EMPRESA with the tables the data-access class touches.
    void makeCompany(bool withUsers = true) {
        std::string sql = R"(
CREATE TABLE AUX_ERR (Id INTEGER PRIMARY KEY AUTOINCREMENT, Proceso VARCHAR(50) COLLATE NOCASE,
  fecha VARCHAR(20) COLLATE NOCASE, Error INT, Descripcion VARCHAR(250) COLLATE NOCASE,
  sql TEXT COLLATE NOCASE, PC VARCHAR(50) COLLATE NOCASE, Usuario VARCHAR(50) COLLATE NOCASE);
CREATE TABLE TA_CONFIGURACION (CLAVE VARCHAR(50) COLLATE NOCASE, GRUPO VARCHAR(50) COLLATE NOCASE,
  VALOR VARCHAR(255) COLLATE NOCASE, VALORAUX VARCHAR(255) COLLATE NOCASE, PoliticaNegocio BIT);
CREATE TABLE V_TA_UNIDADNEGOCIO (codigo VARCHAR(4) COLLATE NOCASE PRIMARY KEY, razon_social VARCHAR(60) COLLATE NOCASE,
  importe MONEY, alta DATETIME);
INSERT INTO V_TA_UNIDADNEGOCIO VALUES ('07', 'Sucursal Centro', 10.5, '2026-12-01 00:00:00');
INSERT INTO V_TA_UNIDADNEGOCIO VALUES ('12', 'Sucursal O''Brien', NULL, '2026-11-30 10:15:00');
CREATE TABLE MY_TABLE (ID INTEGER PRIMARY KEY, NOMBRE VARCHAR(20) COLLATE NOCASE);
CREATE TABLE MY1TABLE (ID INTEGER PRIMARY KEY, OTRO VARCHAR(20) COLLATE NOCASE);
CREATE TABLE V_MA_ARTICULOS (idarticulo VARCHAR(20) COLLATE NOCASE PRIMARY KEY, descripcion VARCHAR(60) COLLATE NOCASE);
INSERT INTO V_MA_ARTICULOS VALUES ('0999', 'con cero'), ('0500', 'otro con cero'), (' 12', 'con blanco');
)";
        if (withUsers) {
            sql += R"(
CREATE TABLE TA_USUARIOS (NOMBRE VARCHAR(30) COLLATE NOCASE, SISTEMA VARCHAR(10) COLLATE NOCASE,
  Password VARCHAR(60) COLLATE NOCASE, Administrador VARCHAR(5) COLLATE NOCASE);
INSERT INTO TA_USUARIOS VALUES ('JEFE', 'OSKA', '', '1'), ('CAJERO', 'OSKA', '', '0'), ('RARO', 'OSKA', '', ' 1'),
  ('DECIMAL', 'OSKA', '', '1.0'), ('LETRA', 'OSKA', '', 'S');
)";
        }
        execSql(db("EMPRESA"), sql);
    }
};

} // namespace ocnp::testing

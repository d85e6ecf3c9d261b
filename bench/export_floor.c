/* The floor the export is measured against: the same join read through the SQLite C API, each order
 * written to a temporary file with stdio and renamed over its final name when complete. Nothing else:
 * no start-up, no log, no flush to disk. Not part of the test suite.
 *
 *   export_floor SINCE DB1 FOLDER1 DB2 FOLDER2      (SINCE as yyyy-mm-dd)
 */
#include <sqlite3.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static const char* kJoin =
    "SELECT a.FECHA, a.IDCOMPROBANTE, b.IDARTICULO, b.IDUNIDAD, b.CANTIDAD FROM C_MV_CPTE a JOIN "
    "C_MV_CPTEINSUMOS b ON a.TC = b.TC AND a.IDCOMPROBANTE = b.IDCOMPROBANTE WHERE a.TC = 'OC' AND "
    "a.CUENTA = '211010186' AND a.FECHA >= ?1 ORDER BY a.IDCOMPROBANTE";

static int finish(FILE* f, const char* temp, const char* final) {
    if (!f) return 0;
    if (fclose(f) != 0) return -1;
    return rename(temp, final);
}

static int exportBranch(const char* since, const char* dbPath, const char* folder) {
    sqlite3* db = NULL;
    sqlite3_stmt* st = NULL;
    if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, kJoin, -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", dbPath, sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    mkdir(folder, 0777);
    sqlite3_bind_text(st, 1, since, -1, SQLITE_STATIC);
    char current[256] = "", temp[4096] = "", final[4096] = "";
    FILE* out = NULL;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* fecha = (const char*)sqlite3_column_text(st, 0);
        const char* id = (const char*)sqlite3_column_text(st, 1);
        if (!fecha || !id || strlen(fecha) < 10) continue;
        if (!out || strcmp(id, current) != 0) {
            if (finish(out, temp, final) != 0) return 1;
            snprintf(current, sizeof current, "%s", id);
            snprintf(final, sizeof final, "%s/OC_%s_%.2s_%.2s_%.4s.txt", folder, id, fecha + 8, fecha + 5, fecha);
            snprintf(temp, sizeof temp, "%s/.OC_%s.part", folder, id);
            out = fopen(temp, "wb");
            if (!out) return 1;
        }
        const char* art = (const char*)sqlite3_column_text(st, 2);
        const char* unit = (const char*)sqlite3_column_text(st, 3);
        const char* qty = (const char*)sqlite3_column_text(st, 4);
        fprintf(out, "%s,%s,%s\r\n", art ? art : "", unit ? unit : "", qty ? qty : "NULL");
    }
    if (finish(out, temp, final) != 0) return 1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rc == SQLITE_DONE ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: export_floor SINCE DB1 FOLDER1 DB2 FOLDER2\n");
        return 2;
    }
    if (exportBranch(argv[1], argv[2], argv[3]) != 0) return 1;
    return exportBranch(argv[1], argv[4], argv[5]);
}

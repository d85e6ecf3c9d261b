#pragma once
// The start of a test on the demo databases, for test programs that link the demo generator.
#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"
#include "support/EmbeddedFixture.h"

#include <filesystem>
#include <string>

namespace ocnp::testing {

// For the demo company database: three other sessions still open in the access log (Ids 1 to 3), and a
// site's audit trigger that copies each new access row's Id into a table of its own, whose next
// identity (2) is the Id of one of those other rows.
inline const char* kAccessLogAuditTrigger = R"(
INSERT INTO Control_Acceso (Id, Maquina, Usuario, Formulario, Tarea, Ingreso, NombreUsuario) VALUES
 (1, 'PC-1', 'ANA', 'OCNP', '', '08/12/26 08:00', 'ana'),
 (2, 'PC-2', 'LUIS', 'OCNP', '', '08/12/26 08:10', 'luis'),
 (3, 'PC-3', 'EVA', 'OCNP', '', '08/12/26 08:20', 'eva');
CREATE TABLE Auditoria_Acceso (Id INTEGER PRIMARY KEY AUTOINCREMENT, Cual INT);
INSERT INTO Auditoria_Acceso (Cual) VALUES (0);
CREATE TRIGGER audita_acceso AFTER INSERT ON Control_Acceso
BEGIN INSERT INTO Auditoria_Acceso (Cual) VALUES (new.Id); END;
)";

// Fresh data-access objects and session, the application folder in `folder`, and the demo databases
// made there for `options`.
inline void startOnDemoDatabases(const std::string& folder, const demo::DemoOptions& options = {}) {
    data::resetDataAccess();
    resetSession();
    AppPaths::set(folder, "ocnp");
    demo::createDemoDatabases(folder, options);
}

// Branch `name`'s database in `folder` made again with the branch tables and `rows` (SQL run after them).
inline void replaceBranch(const std::filesystem::path& folder, const std::string& name,
                          const std::string& rows) {
    const std::filesystem::path file = folder / (name + ".db");
    std::filesystem::remove(file);
    execSql(pathText(file), demo::branchSchemaSql() + rows);
}

} // namespace ocnp::testing

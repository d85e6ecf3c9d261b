#pragma once
// The access log (Control_Acceso): one row per session, its entry written at start-up and its exit
// time at the end.
#include <string>
#include <vector>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::startup {

std::string FormatoFecha(); // "dd/mm/yy"
std::string FormatoHora();  // "hh:mm"

// Both work on the main connection `db`.
void RegistraIngresoTarea(data::DB_Dll& db, const std::string& formName);
void RegistraEgreso(data::DB_Dll& db);

// The statement of the exit time (for tests).
std::string egresoStatement(const std::string& when, long idControlAcceso);

} // namespace ocnp::startup

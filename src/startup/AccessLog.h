#pragma once
// The access log (Control_Acceso): one row per session, its entry written at start-up and its exit
// time at the end.
#include <string>
#include <vector>

namespace ocnp::startup {

std::string FormatoFecha(); // "dd/mm/yy"
std::string FormatoHora();  // "hh:mm"

void RegistraIngresoTarea(const std::string& formName);
void RegistraEgreso();

// The statement of the exit time (for tests).
std::string egresoStatement(const std::string& when, long idControlAcceso);

} // namespace ocnp::startup

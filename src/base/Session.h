#pragma once
// Process-wide session values and company settings, shared by start-up, the data layer and the windows.
#include <string>

namespace ocnp {

struct Session {
    std::string UsuarioIngresado;  // the operator's user name
    std::string PasswordIngresada; // the operator's password; "* *" marks a trusted start
    int TimeOut = 45;              // command time-out, seconds
    std::string ParametroAdicional;
    long IdControlAcceso = 0;      // this run's access-log row
    std::string TablaConfiguracion;

    // Company settings, named after their configuration keys.
    bool MostrarStockenConsultas = false;
    std::string TituloClientes;
    std::string TituloProveedores;
    bool EXIGECLAVECONSULTALIKEARTICULOS = false;
    std::string CantidadDecimales;
    bool SS_CONFIDENCIALIDAD = false;
    bool UTILIZARFECHADIA = false;
};

Session& session();
// Back to a fresh session (tests, and a start that goes back to the connection point keeps it).
void resetSession();

} // namespace ocnp

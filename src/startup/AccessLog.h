#pragma once
// The access log (Control_Acceso): one row per session, its entry written at start-up and its exit
// time at the end.
#include <optional>
#include <string>
#include <vector>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::startup {

std::string FormatoFecha(); // "dd/mm/yy"
std::string FormatoHora();  // "hh:mm"

// The user's task on the menu for a program, read ahead as a column of another statement: for whom
// and for which program it was read, and the first task's name (nullopt: the user has none that runs
// the program).
struct TaskReadAhead {
    std::string usuario;
    std::string programa;
    std::optional<std::string> nombre;
};

// The task lookup as one column of another statement: the first task's name (null-safe), NULL when
// there is none.
std::string taskColumn(const std::string& usuario, const std::string& programa);

// Both work on the main connection `db`. `ahead` saves the task lookup its own statement when it was
// read for the same user and program; otherwise (and without it) the lookup runs on its own.
void RegistraIngresoTarea(data::DB_Dll& db, const std::string& formName,
                          const std::optional<TaskReadAhead>& ahead = std::nullopt);
void RegistraEgreso(data::DB_Dll& db);

// The statement of the exit time (for tests).
std::string egresoStatement(const std::string& when, long idControlAcceso);

} // namespace ocnp::startup

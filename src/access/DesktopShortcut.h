#pragma once
// The desktop shortcut that starts this program on the connection now in the access dialog. On Windows
// a shell link (.lnk); elsewhere a desktop-entry launcher (.desktop) in the user's desktop folder. The
// password is never written into it, and an existing shortcut is never replaced.
#include <string>

namespace ocnp::access {

// " ; @server=S; @dbname=D; @usuario=U; @Password=; @ParametroAdicional=; oska@ ; @UsuarioLogeado = ;
// @Caja=;" with the three texts as they stand (not trimmed).
std::string shortcutArguments(const std::string& server, const std::string& database,
                              const std::string& user);

// The shortcut's name: the trimmed application title, or the executable's name when that is blank.
std::string shortcutName(const std::string& appTitle);

// The program the shortcut starts (also its icon): the executable's folder and its file
// name (with ".exe" on Windows).
std::string shortcutTarget();

// The current user's desktop folder: on Linux XDG_DESKTOP_DIR from user-dirs.dirs (in $XDG_CONFIG_HOME,
// else ~/.config), else ~/Desktop. Empty when there is no home folder.
std::string desktopFolder();

// The full path of the shortcut file in that folder.
std::string shortcutPath(const std::string& folder, const std::string& name);

// The launcher's text: the target started with the arguments as one argument, so that the program
// reads exactly the arguments text as its command line.
std::string desktopEntryText(const std::string& name, const std::string& target, const std::string& arguments,
                             const std::string& icon);

// The button "Crear Acceso Directo": creates the shortcut and tells the operator the outcome
// ("El acceso directo ya existe.", "Acceso directo creado correctamente en el escritorio." or
// "Se ha producido un error: " + description).
void CrearAccesoDirecto(const std::string& server, const std::string& database, const std::string& user,
                        const std::string& appTitle);

} // namespace ocnp::access

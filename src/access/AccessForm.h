#pragma once
// What the access dialog does beyond showing its controls: the registered-connections list and its
// selection, the registration of a typed connection with its trial connection, and the registration of
// the first accepted connection. The window supplies its boxes and list through AccessFormView.
#include "access/RegisteredConnections.h"

#include <string>
#include <vector>

namespace ocnp {
class Routine;
}
namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::access {

enum class Box { Servidor, Puerto, DbName, UserId, UserPassword };

// The dialog's controls as the logic sees them. Writing a box behaves as typing into it would (the
// window's placeholders come back on empty boxes).
class AccessFormView {
public:
    virtual ~AccessFormView() = default;
    virtual std::string boxText(Box box) const = 0;
    virtual void setBoxText(Box box, const std::string& text) = 0;
    // Replaces the registered-connections list; nothing selected.
    virtual void setListEntries(const std::vector<std::string>& keys) = 0;
    // Marks an entry selected (only that: the logic fills the boxes itself).
    virtual void selectListEntry(int index) = 0;
    // The selected entry's text; empty when nothing is selected.
    virtual std::string selectedListEntry() const = 0;
};

class AccessForm {
public:
    // `db` is the main connection: the one the dialog tries, opens and registers.
    AccessForm(AccessFormView& view, data::DB_Dll& db) : view_(view), db_(db) {}

    // The application's title, used as the title of the registration's error message.
    std::string appTitle;

    // Reads the file again into the list and selects (and takes) its first entry.
    void llenarlist();
    // Held server and database := those of the first record with this key; unchanged when none.
    void DatosBase(const std::string& Nombre);
    // Fills server, database and port from the selected entry and empties user and password.
    void AsignarDatosBase();
    // Registers the accepted connection when no connection is registered yet.
    void RegistrarBases();
    // The Registrar button: checks the typed connection and appends it.
    void CmdRegistrar_Click();
    // Tries to open the main connection with these values and closes it again; reports only
    // through the result.
    bool ExisteBaseDeDatos(const std::string& Servidor, const std::string& Dbname, const std::string& Usuario,
                           const std::string& Password, const std::string& Proveedor);

    const std::string& filePath() const { return path_; }
    const std::string& heldServer() const { return heldServer_; }
    const std::string& heldDatabase() const { return heldDatabase_; }
    const std::string& heldPort() const { return heldPort_; }
    const BaseRecord& lastRecord() const { return last_; }

private:
    // After an open that asked the operator again: the connection that opened becomes the one registered
    // (server, database and key follow it). False when it is not to be appended: it is held already, or
    // may not be held (the operator is told why).
    bool takeTheConnectionThatOpened(std::string& server, std::string& database, std::string& key);
    // The registration's last steps: the site's set-up program, the connection closed, the list read again.
    void closeRegistration(Routine& closing, const std::string& server);

    AccessFormView& view_;
    data::DB_Dll& db_;
    std::string path_;
    BaseRecord last_;
    std::string heldServer_;
    std::string heldDatabase_;
    std::string heldPort_; // empty until an entry with a port or a registration sets it
};

} // namespace ocnp::access

#pragma once
// The access dialog "frmAcceso" as its callers see it: the boxes they write before showing it,
// the Aceptar flag and the boxes they read afterwards. The window (or a test) acts on it.
#include "base/Operator.h"
#include "base/Session.h"

#include <string>

namespace ocnp {

struct AccessDialogModel : ModalDialog {
    static constexpr const char* kName = "frmAcceso";
    const char* dialogName() const override { return kName; }

    std::string TxtServidor;
    std::string TxtPuerto = "1433";
    std::string TxtDbName;
    std::string TxtUserId;
    std::string TxtUserPassword;
    int CboPlataformaDB = 0; // 0 "SQL Server", 1 "ORACLE"
    bool Aceptar = false;

    // What "Conectar" does for its callers: the user and password boxes become the session's, and the
    // dialog is accepted. (Registering the first connection is the window's business.)
    void conectar() {
        session().UsuarioIngresado = TxtUserId;
        session().PasswordIngresada = TxtUserPassword;
        Aceptar = true;
    }
    void cancelar() { Aceptar = false; }
};

} // namespace ocnp

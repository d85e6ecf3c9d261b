#include "access/Shell.h"

#include "outside/Utility.h"


namespace ocnp::access {

std::string documentForShell(const std::string& Documento) {
    if (Documento.find('"') == std::string::npos && Documento.find(' ') != std::string::npos)
        return "\"" + Documento + "\"";
    return Documento;
}

void AbrirDocumento(const std::string& Documento, bool Minimizado) {
    (void)Minimizado; // the desktop opener has no minimised start
    std::string target = documentForShell(Documento);
#ifndef _WIN32
    // The opener takes the document as one argument: the shell's quotes would become part of its name.
    if (target.size() >= 2 && target.front() == '"' && target.back() == '"' && target != Documento)
        target = Documento;
#endif
    outside::Workstation::shellOpen(target);
}

bool startWithoutWaiting(const std::string& program, const std::string& argument) {
    return outside::Workstation::startDetached(program, argument, false);
}

} // namespace ocnp::access

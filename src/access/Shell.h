#pragma once
// Asking the platform to open documents and to start programs.
#include <string>

namespace ocnp::access {

// The text as the shell gets it: a text with a blank and without double quotes is enclosed in them.
std::string documentForShell(const std::string& Documento);

// Opens a document or address with the program associated with it (minimised when asked, where the
// platform can). The outcome is not examined.
void AbrirDocumento(const std::string& Documento, bool Minimizado);

// Starts a program without waiting for it, with one argument text; false when it could not start.
bool startWithoutWaiting(const std::string& program, const std::string& argument);

} // namespace ocnp::access

#pragma once
// The voucher action audit trail (V_MV_CPTEACCIONES).
#include "base/DateTime.h"

#include <string>

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::startup {

// Writes one audit row; failures are silent. `idComplemento` becomes "0" when it arrives empty.
void RegistraAccionComprobante(const std::string& tc, const std::string& idComprobante, std::string& idComplemento,
                               bool alta, bool modificacion, bool unused, const std::string& descripcion,
                               const std::string& cuenta, bool esError);
// The statement RegistraAccionComprobante sends (for tests and logs).
std::string auditStatement(const std::string& tc, const std::string& idComprobante, const std::string& idComplemento,
                           bool alta, bool modificacion, const std::string& descripcion, const std::string& cuenta,
                           bool esError, const DateTime& when);

} // namespace ocnp::startup

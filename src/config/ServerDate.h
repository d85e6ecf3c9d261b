#pragma once
// The database server's clock, which start-up's audit trail and the export's look-back both go by.
#include "base/DateTime.h"

namespace ocnp::data {
class DB_Dll;
}

namespace ocnp::config {

// The database server's current date and time, to the second; falls back to the configured operating
// date (UTILIZARFECHADIA with FECHAOPERHASTA) or to this machine's clock.
DateTime FechaServidor(data::DB_Dll& db);

} // namespace ocnp::config

#pragma once
// Routines of the shared module that run statements: the transaction wrapper and the record of a
// failed script in AUX_ERR.
#include "base/Variant.h"

#include <string>
#include <vector>

namespace ocnp::data {

class DB_Dll;

// Runs the statements as one transaction on the main connection `db`. The other arguments in the order
// the suite passes them; see the comments on each.
void GActualizarDatoScript(DB_Dll& db,                                 // the main connection
                           const std::vector<std::string>& statements, // run in one transaction
                           bool& failed,                               // out: the script failed
                           long& nativeError,                          // out: first provider error, 0 on success
                           bool quietDuplicateKey,                     // 2627: no message, description only
                           bool quietConstraint,                       // 547: the same
                           std::string& scriptText,                    // out: the batch exactly as sent
                           std::string& errorText,                     // out: the collected error texts
                           bool showMessage,                           // tell the operator when it failed
                           // out, when given: the identity the script's last INSERT generated, read in the
                           // same batch (SCOPE_IDENTITY(): never one a trigger generated in another table);
                           // null when there is none or the script failed
                           Variant* insertedIdentity = nullptr);

// Writes one AUX_ERR row through the main connection `db` (AUX_ERR is the main database's error table).
// `proceso` receives the executable's name when it is empty. Never fails its caller: a table that
// cannot be reached loses the row.
void GrabaErrorAux(DB_Dll& db, const std::string& statement, std::string& proceso, long errorNumber,
                   const std::string& description);

} // namespace ocnp::data

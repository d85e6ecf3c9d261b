/*
 * One process-wide Session, built on first use; resetSession restores defaults.
 */
#include "base/Session.h"

namespace ocnp {

Session& session() {
    static Session s;
    return s;
}

void resetSession() { session() = Session{}; }

} // namespace ocnp

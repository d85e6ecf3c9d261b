#pragma once
// The start of a test on the demo databases, for test programs that link the demo generator.
#include "base/AppPaths.h"
#include "base/Session.h"
#include "data/dbdll/DB_Dll.h"
#include "demo/DemoDatabases.h"

#include <string>

namespace ocnp::testing {

// Fresh data-access objects and session, the application folder in `folder`, and the demo databases
// made there for `options`.
inline void startOnDemoDatabases(const std::string& folder, const demo::DemoOptions& options = {}) {
    data::resetDataAccess();
    resetSession();
    AppPaths::set(folder, "ocnp");
    demo::createDemoDatabases(folder, options);
}

} // namespace ocnp::testing

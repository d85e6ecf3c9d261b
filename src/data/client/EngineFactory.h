#pragma once
// The one place that knows every engine: the client picks its engine here, so that no engine needs
// to know of another.
#include "data/engines/Engine.h"

#include <memory>

namespace ocnp::data {

// Picks the engine for a connection string (see ConnectionString::kind). Throws DbException for a
// string no engine can take (unknown provider).
std::unique_ptr<EngineConnection> makeEngine(const ConnectionString& cs);

} // namespace ocnp::data

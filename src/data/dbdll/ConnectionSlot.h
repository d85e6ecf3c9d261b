#pragma once
// The connection a DB_Dll owns, shared by reference with the parts that run statements and reconnect:
// created the first time anything touches it, never replaced by the opens.
#include "data/client/Connection.h"

namespace ocnp::data {

class ConnectionSlot {
public:
    const ConnectionPtr& get() {
        if (!cnn_) cnn_ = Connection::create();
        return cnn_;
    }
    // The connection when one was created, without creating it.
    Connection* existing() const { return cnn_.get(); }
    void reset() { cnn_.reset(); }

private:
    ConnectionPtr cnn_;
};

} // namespace ocnp::data

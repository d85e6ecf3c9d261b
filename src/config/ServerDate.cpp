/*
 * Asks the database server for its current time by running a getDate() query through a recordset,
 * keeping it to whole seconds. When no value comes back, it falls back to the configured operating
 * date or to this machine's clock. Errors in the query or in closing the recordset are skipped, so
 * one of the fallbacks answers instead.
 */
#include "config/ServerDate.h"

#include "base/Clock.h"
#include "base/Regional.h"
#include "base/Session.h"
#include "base/Steps.h"
#include "config/Config.h"
#include "data/dbdll/DB_Dll.h"

#include <optional>

namespace ocnp::config {

DateTime FechaServidor(data::DB_Dll& db) {
    data::RecordsetPtr rs;
    std::optional<DateTime> result;
    skipOnError([&] {
        if (db.isOpen()) {
            db.AbrirRecordset(std::string("select  getDate() as fecha"), rs);
            if (rs && rs->state() == data::kStateOpen && !rs->bof()) {
                auto d = rs->field("fecha").value().toDate();
                // A value the driver returns as text rather than as a date is parsed with the
                // regional date format.
                if (!d) d = Regional::current().parseDate(rs->field("fecha").value().toString());
                if (d) result = DateTime::fromSerialSeconds(d->serialSeconds()); // whole seconds already
            }
        }
    });
    // The close runs in a step of its own, after the query's, so a read that failed part-way still
    // reaches it.
    if (rs) {
        skipOnError([&] { db.CierraRecordset(rs); });
    }
    if (result) return *result;
    if (session().UTILIZARFECHADIA) {
        if (auto d = Regional::current().parseDate(Cfg(db, "FECHAOPERHASTA"))) return *d;
    }
    return clock().now();
}

} // namespace ocnp::config

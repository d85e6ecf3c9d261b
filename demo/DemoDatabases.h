#pragma once
// The embedded demo and fixture databases: real SQLite files that the embedded engine opens as the
// company database (EMPRESA), the statistics database (QD_ESTADISTICAS) and the two branch databases
// the purchase-order export reads (VADIREV, DOROVAV).
#include "base/DateTime.h"

#include <functional>
#include <string>
#include <vector>

namespace ocnp::demo {

// Names of the databases and of the constants the demo data is built around.
inline constexpr const char* kCompanyDb = "EMPRESA";
inline constexpr const char* kStatisticsDb = "QD_ESTADISTICAS";
inline constexpr const char* kFirstBranchDb = "VADIREV";
inline constexpr const char* kSecondBranchDb = "DOROVAV";
inline constexpr const char* kSupplierAccount = "211010186";

struct DemoOptions {
    // The day the data is relative to: orders are dated over the 30 days up to it. The generator passes
    // the day it runs; the fixed default keeps tests repeatable.
    DateTime today = DateTime::fromCivilOrThrow(2026, 12, 8);
    // 0: the small standard set of purchase orders. Otherwise each branch gets exactly `orders` orders
    // of the fixed account, of `linesPerOrder` lines each, all dated within the export's 10-day window
    // (the other accounts' and other types' vouchers are still added around them).
    int orders = 0;
    int linesPerOrder = 3;
    // false leaves DOROVAV out (and removes an old DOROVAV.db), so the export fails on the second branch.
    bool withSecondBranch = true;
    // How users' passwords are stored; empty means the suite's cipher (outside::encipher).
    std::function<std::string(const std::string&)> encipher;
};

// What was written, for callers that print it.
struct DemoResult {
    std::vector<std::string> files; // full paths, in the order written
};

// Writes EMPRESA.db, QD_ESTADISTICAS.db, VADIREV.db and DOROVAV.db into `folder` (created when missing),
// replacing existing files of those names. Throws std::runtime_error when a file cannot be written.
DemoResult createDemoDatabases(const std::string& folder, const DemoOptions& options = {});

// The schema of each database as SQL text (SQLite syntax, the declared types the embedded engine reads).
std::string companySchemaSql();
std::string statisticsSchemaSql();
std::string branchSchemaSql();

// The demo users and their plain passwords (what an operator types); the database holds them enciphered.
struct DemoUser {
    std::string nombre;
    std::string sistema;
    std::string password; // plain; empty for a user with a null password
    bool administrador = false;
};
const std::vector<DemoUser>& demoUsers();

} // namespace ocnp::demo

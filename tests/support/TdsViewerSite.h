#pragma once
// The voucher viewer over the company database on the TDS test server: the viewer's database built as a
// file, the server started over it, the main data-access object logged in to it and the viewer made on
// that connection. For the viewer's tests through FreeTDS.
#include "data/dbdll/ModGlobal.h"
#include "support/EmbeddedFixture.h"
#include "support/NeedsServer.h"
#include "support/TdsServer.h"
#include "viewer/ViewerFixture.h"
#include "viewer/VoucherViewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ocnp::testing {

class TdsViewerSite : public ViewerDatabase {
protected:
    void SetUp() override {
        OCNP_TDS_TEST_SERVER_ONLY("the company database with the viewer's vouchers, built as a file");
        ViewerDatabase::SetUp();
        if (HasFatalFailure()) return;
        server = std::make_unique<TdsServer>(dir.str(), std::vector<std::string>{"EMPRESA:EMPRESA"});
        OCNP_NEEDS_SERVER(*server, TdsServer::required());
        data::resetDataAccess();
        data::DB_Dll& db = openCompany(server->serverName(), "EMPRESA");
        ASSERT_TRUE(db.isOpen()) << db.settings().gConnString;
        ASSERT_NE(db.settings().gConnString.find(server->serverName()), std::string::npos)
            << "the server, not the files";
        viewerSlot.emplace(db);
        viewer().Inicializa();
    }

    viewer::VoucherViewer& viewer() { return *viewerSlot; }

    std::unique_ptr<TdsServer> server;
    std::optional<viewer::VoucherViewer> viewerSlot; // made in SetUp, over the connection to the server
};

} // namespace ocnp::testing

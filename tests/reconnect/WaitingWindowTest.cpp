// The real waiting window driven by the real waiting loop: its buttons answer while the loop waits
// between attempts (offscreen platform).
#include "base/Clock.h"
#include "data/dbdll/DB_Dll.h"
#include "reconnect/FaultProxy.h"
#include "reconnect/PgServer.h"
#include "support/NeedsServer.h"
#include "support/Scripted.h"
#include "ui/QtTestApp.h"
#include "ui/frmReconectar.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace ocnp::testing {
namespace {

// Scripted questions, the real window, real events.
class WindowOperator : public ScriptedOperator {
public:
    ui::frmReconectar* window = nullptr;
    std::unique_ptr<ReconnectView> createReconnectView() override {
        auto v = std::make_unique<ui::frmReconectar>();
        window = v.get();
        return v;
    }
    void processEvents() override {
        ScriptedOperator::processEvents();
        QApplication::processEvents();
    }
};

TEST(WaitingWindow, CerrarSistemaAnswersDuringTheWaitAndEndsTheProcess) {
    PgServer& server = PgServer::instance();
    OCNP_NEEDS_SERVER(server, PgServer::required());
    ui::testing::qtApp();
    data::resetDataAccess();
    WindowOperator op;
    RecordingProcess process;
    FaultProxy proxy(server.port());
    auto& db = data::DbPrincipal();
    db.settings().gServidor = "127.0.0.1";
    db.OpenServerADODB(false, data::kUseClient, server.connectionString(proxy.port()), false, false);
    ASSERT_TRUE(db.openFlag());

    proxy.cutAll();
    proxy.setRefusing(true);
    op.answers = {kYes};
    // Press "Cerrar Sistema" once the window is up and has made two attempts; the loop is then in its
    // half-second wait (real time, the system clock).
    int refusedAtPress = -1;
    bool wasVisible = false;
    int progressAtPress = -1;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (refusedAtPress >= 0 || !op.window || proxy.refused() < 3) return;
        wasVisible = op.window->form()->isVisible();
        progressAtPress = op.window->prgIntentos()->value();
        refusedAtPress = proxy.refused();
        op.window->cmdCancelar()->click();
    });
    timer.start();

    data::RecordsetPtr rs;
    EXPECT_THROW(db.AbrirRecordset("SELECT 1", rs), ProcessEnded);
    timer.stop();

    ASSERT_GE(refusedAtPress, 3) << "the button was never pressed";
    EXPECT_TRUE(wasVisible);
    EXPECT_GT(progressAtPress, 0);
    // The press is seen at the next check: at most the attempt under way when it came.
    EXPECT_LE(proxy.refused(), refusedAtPress + 1);
    EXPECT_EQ(process.codes, (std::vector<int>{kExitClosedByOperator}));
    data::resetDataAccess();
}

} // namespace
} // namespace ocnp::testing

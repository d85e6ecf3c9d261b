// The reconnection policy asks and ends through the seams it is given, not through the installed ones,
// and names the main connection's database and server in its questions.
#include "data/dbdll/ReconnectionPolicy.h"

#include "base/Operator.h"
#include "base/Process.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

namespace ocnp::data {
namespace {

using ocnp::testing::RecordingProcess;
using ocnp::testing::ScriptedOperator;

class ReconnectionPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed seams that must stay silent: the policy has its own.
        setOperator(&installed);
        setProcess(&installedProcess);
        main.gDBName = "EMPRESA";
        main.gServidor = "SRV01";
        // No connection string: every reconnection attempt fails at once.
    }
    void TearDown() override {
        setOperator(nullptr);
        setProcess(nullptr);
    }
    ReconnectionPolicy policy() {
        ReconnectionPolicy p(slot, own, openFlag,
                             {[]() -> const Errors* { return nullptr; },
                              [this]() -> const ConnectionSettings& { return main; }},
                             {&given, nullptr, &givenProcess});
        return p;
    }

    ScriptedOperator installed, given;
    RecordingProcess installedProcess, givenProcess;
    ConnectionSlot slot;
    ConnectionSettings own, main;
    bool openFlag = true;
};

TEST_F(ReconnectionPolicyTest, AStatementThatCannotReconnectAsksTheGivenOperatorAndEndsTheGivenProcess) {
    given.answers = {kNo};
    auto p = policy();
    int counter = 0;
    try {
        p.RecoverInStatement(ReconnectionPolicy::RecoveryKind::A, counter);
        ADD_FAILURE() << "answering No must end the process";
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, kExitClosedByOperator);
    }
    ASSERT_EQ(given.asked.size(), 1u);
    EXPECT_EQ(given.asked[0].title, "AVISO AL OPERADOR");
    EXPECT_NE(given.asked[0].text.find("Se perdio la conexion con la base de datos EMPRESA"),
              std::string::npos);
    EXPECT_NE(given.asked[0].text.find(" Servidor SRV01"), std::string::npos);
    EXPECT_EQ(givenProcess.codes, std::vector<int>{kExitClosedByOperator});
    EXPECT_TRUE(installed.asked.empty());
    EXPECT_TRUE(installedProcess.codes.empty());
    EXPECT_FALSE(openFlag) << "a failed reconnection leaves the owner's flag down";
}

TEST_F(ReconnectionPolicyTest, ALostConnectionQuestionGoesToTheGivenOperatorAndNoMeansClose) {
    given.answers = {kNo};
    auto p = policy();
    int counter = 2; // the silent attempts are used up
    EXPECT_EQ(p.ControlaPerdidaConexion(err::kObjectClosed, counter, "AbrirRecordset"), 2);
    ASSERT_EQ(given.asked.size(), 1u);
    EXPECT_EQ(given.asked[0].title, "Conexión a la base de datos");
    EXPECT_NE(given.asked[0].text.find("(SRV01)"), std::string::npos);
    EXPECT_TRUE(installed.asked.empty());
    // Another error is no lost connection: nothing is asked.
    EXPECT_EQ(p.ControlaPerdidaConexion(err::kNoConnection, counter, "AbrirRecordset"), 0);
    EXPECT_EQ(given.asked.size(), 1u);
}

} // namespace
} // namespace ocnp::data

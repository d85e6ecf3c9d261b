// Without windows the operator reads the messages on standard error, one line per line of the message.
#include "base/Operator.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace ocnp {
namespace {

TEST(BatchOperator, EveryLineBreakOfTheSuiteIsANewLineOnStandardError) {
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Estado de Sql: 42000\rNumero de Error: 1", "Estado de Sql: 42000\nNumero de Error: 1"},
        {"REVISE LAS CARPETAS\r\n\r\nC:\\OC_DIDUV", "REVISE LAS CARPETAS\n\nC:\\OC_DIDUV"},
        {"uno\n\rdos", "uno\n\ndos"},
        {"al final\r", "al final\n"},
        {"sin saltos", "sin saltos"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchText(c.given), c.shown) << c.given;

    // What reaches standard error: the title, then the text, with no carriage return left.
    std::ostringstream captured;
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    BatchOperator op;
    const int answer = op.messageBox("uno\rdos", kYesNo, "Error de Conexion\ra Base de Datos");
    std::cerr.rdbuf(old);
    EXPECT_EQ(captured.str(), "Error de Conexion\na Base de Datos\nuno\ndos\n");
    EXPECT_EQ(answer, kNo);
}

} // namespace
} // namespace ocnp

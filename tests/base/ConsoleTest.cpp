// Messages as a console shows them: every line end is CR LF (a CR alone no longer sends the cursor back
// over the message), whatever pieces the text comes in, and a UTF-8 sequence is never cut in two.
#include "base/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ocnp::completeUtf8Length;
using ocnp::ConsoleLineEnds;

namespace {

// Each case feeds its pieces, in order, to one converter, so a CR that ends one piece and an LF
// that starts the next must come out as a single CR LF, while a CR followed by anything else, even
// by another CR, becomes a line end of its own.
struct LineEndCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
};

TEST(ConsoleLineEnds, EveryLineEndBecomesCrLf) {
    const LineEndCase cases[] = {
        {"plain text", {"Conectando"}, "Conectando"},
        {"LF", {"uno\ndos\n"}, "uno\r\ndos\r\n"},
        {"CR LF stays one line end", {"uno\r\ndos"}, "uno\r\ndos"},
        {"a lone CR", {"Codigo Nativo: 0\rNo se encontró el servidor"},
         "Codigo Nativo: 0\r\nNo se encontró el servidor"},
        {"CR then CR LF: two line ends", {"a\r\r\nb"}, "a\r\n\r\nb"},
        {"LF CR: two line ends", {"a\n\rb"}, "a\r\n\r\nb"},
        {"CR ending one piece, LF starting the next", {"a\r", "\nb"}, "a\r\nb"},
        {"CR ending one piece, text starting the next", {"a\r", "b"}, "a\r\nb"},
        {"CR and LF as pieces of their own", {"titulo", "\r", "\n", "texto", "\n"}, "titulo\r\ntexto\r\n"},
        {"an LF piece after a finished line is a blank line", {"a\r\n", "\n"}, "a\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh converter for each case, because it carries what the last piece ended with into
        // the next call; a CR left pending by one case would otherwise join the next case's text.
        ConsoleLineEnds ends;
        std::string out;
        for (const auto& p : c.pieces)
            out += ends.convert(p);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// completeUtf8Length gives the length of the longest prefix that does not end in an unfinished
// multibyte sequence. For "x\xE2\x82", E2 announces three bytes but only two are there, so the
// answer is 1. A byte that could not start or continue a sequence is counted at once: in
// "Compa\xF1\xED" "a", ED is not a continuation byte, so all 8 bytes count. The literal is split
// so that the "a" is not read as part of the hex escape.
TEST(ConsoleUtf8, AnIncompleteSequenceAtTheEndWaits) {
    struct Case {
        const char* name;
        std::string text;
        size_t complete;
    } const cases[] = {
        {"empty", "", 0},
        {"ASCII", "Compania", 8},
        {"ñ complete", "A\xC3\xB1o", 4},
        {"ñ cut after its first byte", "A\xC3", 1},
        {"€ cut after two of three bytes", "x\xE2\x82", 1},
        {"€ complete", "x\xE2\x82\xAC", 4},
        {"a four-byte sequence cut after three", "x\xF0\x9F\x98", 1},
        {"a four-byte sequence complete", "x\xF0\x9F\x98\x80", 5},
        {"stray continuation bytes never wait", "x\x80\x80\x80\x80", 5},
        {"a Windows-1252 byte alone never waits", "Compa\xF1\xED" "a", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completeUtf8Length(c.text), c.complete) << c.name;
}

} // namespace

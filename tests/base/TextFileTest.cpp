/*
 * Tests the Windows-1252 conversion and the text files built on it. TextWriter writes UTF-8 text
 * as code-page bytes with CRLF line ends, either replacing a file or appending to it.
 * readTextLines and readTextFile read any line ending back into UTF-8. Failures come back as false
 * plus an error() text that names the path, or as TextFileError from the throwing forms. bytesOf
 * and putBytes move raw bytes, so each test sees exactly what is on disk.
 */
#include "base/TextFile.h"
#include "base/Cp1252.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ocnp {
namespace {
using ocnp::testing::TempDir;

std::string bytesOf(const std::string& path) {
    // Binary mode keeps line ends untranslated, so the CRLF checks hold on every platform.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void putBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Cp1252, ConvertsBothWaysWithUnmappableAsQuestionMark) {
    struct Case {
        const char* utf8;
        const char* bytes;
    };
    // Each pair is checked in both directions.
    const Case cases[] = {
        {"ñ", "\xF1"},
        {"á", "\xE1"},
        {"€", "\x80"},
        {"Ñandú", "\xD1"
                  "and\xFA"},
        {"“x”", "\x93x\x94"},
        {"Ÿ", "\x9F"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.bytes) << c.utf8;
        EXPECT_EQ(cp1252ToUtf8(c.bytes), c.utf8) << c.utf8;
    }
    // Outside the code page, or not UTF-8 at all.
    EXPECT_EQ(utf8ToCp1252("日本"), "??");
    EXPECT_EQ(utf8ToCp1252("a😀b"), "a?b");
    EXPECT_EQ(utf8ToCp1252("a\xC3"), "a?");         // cut sequence
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "??");      // overlong "/"
    EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "???"); // surrogate
}

// Every byte value must come back unchanged through UTF-8 and back.
TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(TextFile, WritesWindows1252WithCrLf) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    {
        TextWriter w(path, TextWriter::Mode::Replace);
        // writeLine appends CRLF, write appends nothing, and writeLine with no text writes a bare
        // CRLF.
        EXPECT_TRUE(w.writeLine("año"));
        EXPECT_TRUE(w.write("€ "));
        EXPECT_TRUE(w.writeLine("café"));
        EXPECT_TRUE(w.writeLine());
        EXPECT_TRUE(w.close());
    }
    EXPECT_EQ(bytesOf(path), "a\xF1o\r\n\x80 caf\xE9\r\n\r\n");

    writeTextLines(path, {"más"}, TextWriter::Mode::Append);
    EXPECT_EQ(bytesOf(path), "a\xF1o\r\n\x80 caf\xE9\r\n\r\nm\xE1s\r\n");
    // With no mode given, writeTextLines replaces the file, as the single "nuevo" line shows.
    writeTextLines(path, {"nuevo"});
    EXPECT_EQ(bytesOf(path), "nuevo\r\n");
}

TEST(TextFile, AppendCreatesAMissingFile) {
    TempDir dir;
    const std::string path = dir.file("QDERR.LOG");
    TextWriter w;
    // Append creates the file when it is missing, and reopening it adds after the existing lines.
    ASSERT_TRUE(w.open(path, TextWriter::Mode::Append)) << w.error();
    EXPECT_TRUE(w.writeLine("uno"));
    EXPECT_TRUE(w.close());
    ASSERT_TRUE(w.open(path, TextWriter::Mode::Append));
    EXPECT_TRUE(w.writeLine("dos"));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(bytesOf(path), "uno\r\ndos\r\n");
}

TEST(TextFile, FailuresAreReportedNotFatal) {
    TempDir dir;
    TextWriter w;
    // A folder where a file was expected, a folder that does not exist, no name at all.
    EXPECT_FALSE(w.open(dir.str(), TextWriter::Mode::Append));
    EXPECT_NE(w.error().find(dir.str()), std::string::npos) << w.error();
    EXPECT_FALSE(w.open(dir.file("missing/x.txt"), TextWriter::Mode::Replace));
    EXPECT_NE(w.error().find("missing/x.txt"), std::string::npos) << w.error();
    EXPECT_FALSE(w.open("", TextWriter::Mode::Replace));
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.writeLine("nothing"));
    EXPECT_THROW(TextWriter(dir.file("missing/x.txt"), TextWriter::Mode::Append), TextFileError);
    EXPECT_THROW(writeTextLines(dir.str(), {"x"}), TextFileError);

#ifndef _WIN32
    // Mode 0500 gives read and execute but no write. root ignores permissions, so the check runs
    // only for other users.
    if (::geteuid() != 0) { // root writes anywhere
        const std::string locked = dir.file("locked");
        ::mkdir(locked.c_str(), 0500);
        EXPECT_FALSE(w.open(locked + "/x.txt", TextWriter::Mode::Append));
    }
#endif

    std::string error;
    EXPECT_FALSE(readTextLines(dir.file("none.txt"), &error));
    EXPECT_NE(error.find("none.txt"), std::string::npos);
    EXPECT_FALSE(readTextFile(dir.str()));
    EXPECT_THROW(readTextLinesOrThrow(dir.file("none.txt")), TextFileError);
}

#ifndef _WIN32
TEST(TextFile, FullDiskIsAFailure) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TextWriter w("/dev/full", TextWriter::Mode::Append);
    // The failure can appear at writeLine or only when close flushes the buffer. close is
    // evaluated first, so it runs even after a failed write.
    bool ok = w.writeLine(std::string(100000, 'x'));
    ok = w.close() && ok;
    EXPECT_FALSE(ok);
    EXPECT_FALSE(w.error().empty());
}
#endif

TEST(TextFile, ReadsEveryLineEndAndConvertsToUtf8) {
    struct Case {
        const char* bytes;
        std::vector<std::string> lines;
    };
    // CRLF, LF and a lone CR each end a line, and a final line end adds no empty line. So "\r\r\n"
    // gives two empty lines. A leading UTF-8 byte-order mark is dropped and the rest is read as
    // UTF-8 instead of as code-page bytes.
    const Case cases[] = {
        {"", {}},
        {"uno", {"uno"}},
        {"uno\r\ndos\r\n", {"uno", "dos"}},
        {"uno\r\ndos", {"uno", "dos"}},   // last line without a break
        {"uno\rdos\r\n", {"uno", "dos"}}, // lone CR, as an append after a broken last line leaves
        {"uno\ndos\n", {"uno", "dos"}},
        {"uno\r\n\r\ntres", {"uno", "", "tres"}},
        {"\r\n", {""}},
        {"\r\r\n", {"", ""}},
        {"a\xF1o\r\n\x80", {"año", "€"}},
        {"\xEF\xBB\xBFutf8 ñ\r\n", {"utf8 ñ"}}, // saved as UTF-8 with a mark
    };
    TempDir dir;
    for (const auto& c : cases) {
        putBytes(dir.file("in.txt"), c.bytes);
        auto lines = readTextLines(dir.file("in.txt"));
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, c.lines) << c.bytes;
    }
    putBytes(dir.file("in.txt"), "uno\rdos");
    // readTextFile returns the text unsplit, keeping the lone CR.
    EXPECT_EQ(readTextFile(dir.file("in.txt")), "uno\rdos");
}

} // namespace
} // namespace ocnp

#pragma once
// The program's messages on standard output and standard error, as a console shows them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ocnp {

// Every line end of the text that passes (LF, CR LF, or a CR alone) becomes CR LF. A CR alone, as some
// connection messages carry, would send a console's cursor back to the start of the line, and the
// words after it would overwrite the message. The text may come in pieces: a CR ending one piece and a
// LF starting the next are one line end.
class ConsoleLineEnds {
public:
    std::string convert(std::string_view piece);

private:
    bool afterCr_ = false;
};

// The length of the longest start of `text` that does not end inside a UTF-8 sequence (what can be
// written now; the rest waits for the bytes that complete it). Bytes that cannot start or continue a
// sequence never wait.
size_t completeUtf8Length(std::string_view text);

// The program's arguments in UTF-8, its name first. On Windows argv holds them in the ANSI code page,
// which loses what it cannot spell ("ł" in a folder's name): they are taken from the wide command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

#ifdef _WIN32
// A program of the Windows subsystem has no standard streams of its own unless the program that
// started it passed some (a file, a pipe): without them it attaches to the console of that program,
// when it has one. std::cout and std::cerr then write through the line ends above, as UTF-16 to a
// console (WriteConsoleW: the accents right whatever the console's code page) and as UTF-8 elsewhere.
void setUpStandardStreams();
#endif

} // namespace ocnp

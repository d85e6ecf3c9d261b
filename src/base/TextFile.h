#pragma once
// Text files shared with the suite's other programs: Windows-1252 bytes on disk, CR LF line ends,
// UTF-8 in memory.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ocnp {

struct TextFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why a file operation failed (an errno value), in words for the operator.
std::string fileErrorText(int err);

// Why no file can be made in a folder, in words for the operator ("permiso denegado"), found by making
// and removing a file there; "" when one can.
std::string folderWriteProblem(const std::string& folder);

class TextWriter {
public:
    enum class Mode { Replace, Append };

    TextWriter() = default;
    // Opens or throws TextFileError.
    TextWriter(const std::string& path, Mode mode);
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    TextWriter(TextWriter&& o) noexcept;
    TextWriter& operator=(TextWriter&& o) noexcept;
    ~TextWriter();

    // Creates the file when missing. false (and error() says why) when it cannot be opened.
    bool open(const std::string& path, Mode mode);
    bool isOpen() const { return file_ != nullptr; }
    // The text as it is, converted to Windows-1252 (characters it lacks become "?").
    bool write(std::string_view utf8);
    // The text followed by CR LF.
    bool writeLine(std::string_view utf8 = {});
    // Flushes and closes; false when something written did not reach the file.
    bool close();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    bool fail(const std::string& what);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

// The lines of a text: CR LF, LF and a lone CR all end a line; a last line without a break is kept,
// and a break at the very end does not make an empty last line.
std::vector<std::string> splitLines(std::string_view text);

// The whole file as UTF-8 (from Windows-1252; a file that starts with a UTF-8 byte-order mark is read
// as UTF-8, without the mark). nullopt when it cannot be read; `error` then says why.
std::optional<std::string> readTextFile(const std::string& path, std::string* error = nullptr);
std::optional<std::vector<std::string>> readTextLines(const std::string& path, std::string* error = nullptr);
// The same, throwing TextFileError.
std::vector<std::string> readTextLinesOrThrow(const std::string& path);

// Writes every line with CR LF; throws TextFileError.
void writeTextLines(const std::string& path, const std::vector<std::string>& lines,
                    TextWriter::Mode mode = TextWriter::Mode::Replace);

} // namespace ocnp

/*
 * Writes and reads text files, with UTF-8 inside the program and CP1252 on disk unless a UTF-8 BOM
 * marks the file. TextWriter owns one FILE* and keeps a readable Spanish error message built from
 * errno by fail(). Each operation resets errno before the system call it reports on. Writers
 * report failures through bool returns, and the helpers turn them into TextFileError. Lines are
 * written with CRLF and split on CR, LF or CRLF when read.
 */
#include "base/TextFile.h"

#include "base/Cp1252.h"
#include "base/FilePath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ocnp {

std::string fileErrorText(int err) {
    switch (err) {
    // errno 0 means a write failed without the system naming a cause.
    case 0:
        return "error de escritura";
    case EACCES:
    case EPERM:
        return "permiso denegado";
    case ENOENT:
        return "no existe el archivo o la carpeta";
    case ENOTDIR:
        return "no es una carpeta";
    case EISDIR:
        return "es una carpeta";
    case EEXIST:
        return "ya existe";
    case ENOSPC:
        return "no queda espacio en el disco";
    case EROFS:
        return "el disco es de solo lectura";
    case ENAMETOOLONG:
        return "el nombre es demasiado largo";
    case EBUSY:
        return "el archivo está en uso";
    case EMFILE:
    case ENFILE:
        return "demasiados archivos abiertos";
    case EIO:
        return "error de entrada o salida";
    default:
        return "error del sistema " + std::to_string(err);
    }
}

namespace {
unsigned long currentProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}
} // namespace

std::string folderWriteProblem(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    // The process id and a per-process counter give each probe its own name, so concurrent checks
    // do not meet on one file. An empty result means the folder took a new file.
    const std::string probe = joinPath(folder, ".ocnp-prueba-" + std::to_string(currentProcessId()) + "-" +
                                                   std::to_string(++serial));
    errno = 0;
    std::FILE* f = openFile(probe, "wb");
    // A failed open that left errno at 0 is reported as "permiso denegado".
    if (!f) return fileErrorText(errno ? errno : EACCES);
    std::fclose(f);
    std::error_code ec;
    std::filesystem::remove(filePath(probe), ec);
    return {};
}

namespace {
std::string reason(int err) {
    return fileErrorText(err);
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(filePath(path), ec);
}
} // namespace

TextWriter::TextWriter(const std::string& path, Mode mode) {
    if (!open(path, mode)) throw TextFileError(error_);
}

TextWriter::TextWriter(TextWriter&& o) noexcept
    : file_(o.file_), path_(std::move(o.path_)), error_(std::move(o.error_)) {
    o.file_ = nullptr;
}

TextWriter& TextWriter::operator=(TextWriter&& o) noexcept {
    if (this != &o) {
        // The file held so far is closed first, and its close result is dropped.
        close();
        file_ = o.file_;
        path_ = std::move(o.path_);
        error_ = std::move(o.error_);
        o.file_ = nullptr;
    }
    return *this;
}

TextWriter::~TextWriter() {
    close();
}

bool TextWriter::fail(const std::string& what) {
    // Builds the message from the current errno, so every caller sets errno for the failure it
    // reports.
    error_ = what + " \"" + path_ + "\": " + reason(errno);
    return false;
}

bool TextWriter::open(const std::string& path, Mode mode) {
    close();
    path_ = path;
    error_.clear();
    errno = 0;
    if (path.empty()) {
        error_ = "No se puede abrir el archivo: falta el nombre";
        return false;
    }
    // fopen on a folder may succeed for appending on some systems; refuse it plainly.
    if (isFolder(path)) {
        errno = EISDIR;
        return fail("No se puede abrir el archivo");
    }
    // Binary mode keeps the "\r\n" written by writeLine as exactly two bytes.
    file_ = openFile(path, mode == Mode::Append ? "ab" : "wb");
    if (!file_) return fail("No se puede abrir el archivo");
    return true;
}

bool TextWriter::write(std::string_view utf8) {
    if (!file_) {
        // An earlier message, such as the reason open failed, is kept rather than replaced.
        if (error_.empty()) error_ = "El archivo no está abierto";
        return false;
    }
    std::string bytes = utf8ToCp1252(utf8);
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return fail("No se puede escribir en el archivo");
    return true;
}

bool TextWriter::writeLine(std::string_view utf8) {
    if (!write(utf8)) return false;
    errno = 0;
    if (std::fwrite("\r\n", 1, 2, file_) != 2) return fail("No se puede escribir en el archivo");
    return true;
}

bool TextWriter::close() {
    // With no file open, this returns whether no error was recorded, so closing again still
    // reports an earlier failure.
    if (!file_) return error_.empty();
    errno = 0;
    // Buffered data may fail only at fflush. The errno from that point is kept so that the first
    // cause is reported even if fclose also fails.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int err = errno;
    if (std::fclose(file_) != 0) {
        ok = false;
        if (!err) err = errno;
    }
    file_ = nullptr;
    if (!ok) {
        errno = err;
        return fail("No se puede escribir en el archivo");
    }
    return true;
}

// "a\r\nb\n\nc" gives "a", "b", "" and "c". A final line terminator adds no empty line, and empty
// text gives no lines.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::optional<std::string> readTextFile(const std::string& path, std::string* error) {
    // The message goes to `error` only when it is non-null; the result is nullopt either way.
    auto failWith = [&](int err) -> std::optional<std::string> {
        if (error) *error = "No se puede leer el archivo \"" + path + "\": " + reason(err);
        return std::nullopt;
    };
    if (isFolder(path)) return failWith(EISDIR);
    errno = 0;
    std::FILE* f = openFile(path, "rb");
    if (!f) return failWith(errno);
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    bool bad = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (bad) return failWith(err);
    // A UTF-8 byte-order mark is removed and the rest is returned unconverted. Any other content
    // is read as CP1252.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    return cp1252ToUtf8(bytes);
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path, std::string* error) {
    auto text = readTextFile(path, error);
    if (!text) return std::nullopt;
    return splitLines(*text);
}

std::vector<std::string> readTextLinesOrThrow(const std::string& path) {
    std::string error;
    auto lines = readTextLines(path, &error);
    if (!lines) throw TextFileError(error);
    return std::move(*lines);
}

void writeTextLines(const std::string& path, const std::vector<std::string>& lines, TextWriter::Mode mode) {
    TextWriter w(path, mode);
    for (const auto& line : lines)
        if (!w.writeLine(line)) throw TextFileError(w.error());
    // The close result is checked because data still in the buffer can fail only when it is
    // flushed there.
    if (!w.close()) throw TextFileError(w.error());
}

} // namespace ocnp

/*
 * Line-end conversion, UTF-8 boundary finding and, on Windows, the stream buffers behind std::cout
 * and std::cerr. setUpStandardStreams() first finds or attaches the standard handles, then
 * installs one StandardHandleBuffer per handle. Each buffer gathers text, cuts it at a complete
 * UTF-8 sequence, turns its line ends into CR LF through its own ConsoleLineEnds, and writes it to
 * the handle.
 */
#include "base/Console.h"

#ifdef _WIN32
#include "base/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#endif

namespace ocnp {

std::string ConsoleLineEnds::convert(std::string_view piece) {
    std::string out;
    out.reserve(piece.size() + 8);
    for (char c : piece) {
        // afterCr_ carries over between calls, so "a\r" then "\nb" give "a\r\n" and then "b": the
        // LF that completes the CR LF is dropped, since CR LF was already written.
        const bool lfOfCrLf = afterCr_ && c == '\n';
        afterCr_ = false;
        if (lfOfCrLf) continue;
        if (c == '\r') {
            out += "\r\n";
            afterCr_ = true;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
#ifdef _WIN32
    std::vector<std::string> out;
    int n = 0;
    if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i)
            out.push_back(fromWide(w[i]));
        LocalFree(w);
        return out;
    }
#endif
    // Off Windows, or when the wide command line cannot be split, argv is taken as it came.
    return std::vector<std::string>(argv, argv + argc);
}

size_t completeUtf8Length(std::string_view text) {
    // Look back over at most three continuation bytes for the lead byte of the last sequence.
    const size_t n = text.size();
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(text[n - back]);
        if ((b & 0xC0) == 0x80) continue; // a continuation byte
        size_t need = 1;
        if ((b & 0xE0) == 0xC0)
            need = 2;
        else if ((b & 0xF0) == 0xE0)
            need = 3;
        else if ((b & 0xF8) == 0xF0)
            need = 4;
        // Text ending in E2 82, two bytes of a three-byte sequence, finds its lead at back 2,
        // needs 3 and returns n - 2. A byte matching no lead pattern needs 1, so it never waits,
        // and four continuation bytes in a row return n.
        return need > back ? n - back : n;
    }
    return n;
}

#ifdef _WIN32
namespace {

// Writes what it is given to one of the process's standard handles, looked up at each write.
class StandardHandleBuffer : public std::streambuf {
public:
    explicit StandardHandleBuffer(DWORD which) : which_(which) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending_ += traits_type::to_char_type(c);
            if (pending_.size() >= 4096) write(false);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (pending_.size() >= 4096) write(false);
        return n;
    }
    int sync() override {
        write(true);
        return 0;
    }

private:
    // A full buffer keeps back a UTF-8 sequence it ends inside; a flush writes everything.
    void write(bool all) {
        // Bytes held back by a partial write stay in pending_ and go out at the next write.
        const size_t n = all ? pending_.size() : completeUtf8Length(pending_);
        const std::string text = ends_.convert(std::string_view(pending_).substr(0, n));
        pending_.erase(0, n);
        // The handle is looked up at each write, so a handle that setUpStandardStreams() sets
        // after the buffer exists still gets the text.
        HANDLE h = GetStdHandle(which_);
        if (text.empty() || h == nullptr || h == INVALID_HANDLE_VALUE) return;
        DWORD mode = 0;
        // GetConsoleMode succeeds only for a console, so files and pipes get the UTF-8 bytes as
        // they are. The chunks bound each call's count, and a failed or zero-length write ends the
        // loop.
        if (GetConsoleMode(h, &mode)) {
            const std::wstring w = toWide(text);
            for (size_t done = 0; done < w.size();) {
                DWORD wrote = 0;
                const DWORD chunk = static_cast<DWORD>(std::min<size_t>(w.size() - done, 8192));
                if (!WriteConsoleW(h, w.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
                done += wrote;
            }
        } else {
            for (size_t done = 0; done < text.size();) {
                DWORD wrote = 0;
                const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
                if (!WriteFile(h, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) return;
                done += wrote;
            }
        }
    }

    DWORD which_;
    std::string pending_;
    ConsoleLineEnds ends_;
};

// A handle whose type GetFileType cannot tell counts as missing, like a null or invalid one.
bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN; }

} // namespace

void setUpStandardStreams() {
    const bool out = usable(GetStdHandle(STD_OUTPUT_HANDLE)), err = usable(GetStdHandle(STD_ERROR_HANDLE));
    // Only the missing handles are replaced by the parent's console, so a stream redirected to a
    // file keeps going there. Without a parent console nothing changes, and write() skips missing
    // handles.
    if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        if (con != INVALID_HANDLE_VALUE) {
            if (!out) SetStdHandle(STD_OUTPUT_HANDLE, con);
            if (!err) SetStdHandle(STD_ERROR_HANDLE, con);
        }
    }
    // Never destroyed: the streams are flushed at the very end of the process.
    static auto* outBuffer = new StandardHandleBuffer(STD_OUTPUT_HANDLE);
    static auto* errBuffer = new StandardHandleBuffer(STD_ERROR_HANDLE);
    std::cout.rdbuf(outBuffer);
    std::cerr.rdbuf(errBuffer);
    // std::clog shares the standard-error buffer, so the two texts come out in the order they were
    // written.
    std::clog.rdbuf(errBuffer);
}
#endif

} // namespace ocnp

#pragma once
// UTF-8 <-> SQLWCHAR (UTF-16) for the wide ODBC calls.
#ifdef _WIN32
#include <windows.h> // the ODBC headers of Windows build on its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace ocnp::data::odbc {

using WideString = std::basic_string<SQLWCHAR>;

// Invalid UTF-8 bytes become U+FFFD.
WideString toWide(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string fromWide(const SQLWCHAR* text, size_t length);
inline std::string fromWide(const WideString& text) {
    return fromWide(text.data(), text.size());
}

} // namespace ocnp::data::odbc

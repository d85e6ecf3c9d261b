#pragma once
// Windows-1252, the single-byte code page of the text files the suite's programs share.
#include <string>
#include <string_view>

namespace ocnp {

// Every byte has a character: the five bytes Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// become the control characters of the same number, as Windows reads them, so no byte is lost.
std::string cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte, and bytes that are not valid UTF-8, become "?".
std::string utf8ToCp1252(std::string_view utf8);

// The next character of UTF-8 text at `pos` (advanced past it). A byte that does not start a valid
// sequence is returned as -1 and consumes one byte.
long decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, unsigned long codePoint);

} // namespace ocnp

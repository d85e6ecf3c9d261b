#pragma once
// Our own implementation of the suite's utility library: the operations the system calls on it.
// Texts are UTF-8; "characters" are Unicode characters, not bytes.
#include "base/Currency.h"
#include "base/Operator.h"
#include "base/Regional.h"
#include "base/Variant.h"

#include <string>
#include <vector>

namespace ocnp::outside {

// The value; empty text when it is null (or empty).
Variant nullSafe(const Variant& v);
std::string nullSafeText(const Variant& v);
// The text without any occurrence of `remove` (case-sensitive).
std::string removeAll(const std::string& text, const std::string& remove);
// Every occurrence of `find` replaced; with ignoreCase, found ignoring case (ASCII and Latin-1 letters).
std::string replaceAll(const std::string& text, const std::string& find, const std::string& with,
                       bool ignoreCase = false);
// A fixed-length field without its padding characters (by default NUL and U+00FF).
std::string cleanField(const std::string& field);
// Trimming removes blanks (" ") only, as the suite's trimming does.
std::string rtrim(const std::string& text);
std::string ltrim(const std::string& text);
std::string trim(const std::string& text);
// An inverse pair; the enciphered text holds no comma, double quote or line break (it is upper-case
// hexadecimal). decipher returns text that encipher cannot have written unchanged (never "").
std::string encipher(const std::string& text);
std::string decipher(const std::string& text);
// The folder with exactly one trailing path separator. An existing trailing "\" or "/" is kept as the one
// separator; otherwise "\" is added to a path written with "\" only (a suite path), "/" to others.
// Empty text stays empty (it never becomes the root folder).
std::string folderWithSeparator(const std::string& folder);
// At most the first n characters.
std::string cutToLength(const std::string& text, long n);
// Exactly `width` characters: blanks added on the right, or the text shortened.
std::string padToWidth(const std::string& text, long width);
// A number written with the regional decimal and group separators (and an optional sign, blanks);
// blank text gives 0; reading stops at the first character that does not fit.
Currency textToCurrency(const std::string& text, const Regional& r = Regional::current());
// A "1E3" exponent is read too. Beyond the currency range: std::overflow_error ("Desbordamiento"); more
// than four decimals round halves to even.
double textToNumber(const std::string& text, const Regional& r = Regional::current());
// A value as currency: numbers exactly as they are (their text form has "." whatever the regional
// settings), texts through textToCurrency, null and empty as 0.
Currency valueToCurrency(const Variant& v, const Regional& r = Regional::current());
// The number of blank-separated words.
long wordCount(const std::string& statement);
// True when the value equals one of the list's (texts compared ignoring case).
bool inList(const Variant& value, const std::vector<Variant>& list);
// Upper and lower case for ASCII and Latin-1 letters of UTF-8 text (á -> Á, ñ -> Ñ).
std::string upper(const std::string& text);
std::string lower(const std::string& text);
bool equalsIgnoreCase(const std::string& a, const std::string& b);
// Position (0-based) of `find` in text ignoring case, from `from`; npos when absent.
size_t findIgnoreCase(const std::string& text, const std::string& find, size_t from = 0);
bool containsIgnoreCase(const std::string& text, const std::string& find);
// The error dialog: shows the error through the current operator and returns the answer code.
int errorDialog(const ErrorInfo& err, int style = kAbortRetryIgnore | kCritical,
                const std::string& title = "");

// Windows-1252 <-> UTF-8 (characters outside Windows-1252 become "?").
std::string fromCp1252(const std::string& bytes);
std::string toCp1252(const std::string& utf8);

// The workstation object.
struct Workstation {
    static std::string machineName();
    static std::string userName();
    static std::string systemFolder(); // a folder that exists and can be written (the temporary folder)
    // Opens a document or address with the program associated to it; false when nothing could start it.
    // Runs xdg-open (or the program named by OCNP_SHELL_OPEN) without waiting for it.
    static bool shellOpen(const std::string& target);
    // Starts a program with one argument and does not wait for it (it is reaped aside). `searchPath`
    // looks the program up in PATH. False when it could not be started.
    static bool startDetached(const std::string& program, const std::string& argument, bool searchPath);
};

// The settings-file reader: the text under [section] key=, or the default. A relative file name is
// looked for in the application folder, and the file name ignores case. Section and key compare ignoring
// case; blanks around names and values are trimmed; lines starting with ";" are comments; a value between
// double quotes loses them. The file is Windows-1252. A missing file, section or key gives the default.
std::string readSetting(const std::string& fileName, const std::string& section, const std::string& key,
                        const std::string& defaultValue);
// The settings file readSetting reads for `fileName` (found as it does); empty when there is none.
std::string locateSettingsFile(const std::string& fileName);

} // namespace ocnp::outside

// Read before every C++ source of a GCC build for Windows (see the top CMakeLists.txt): libstdc++'s
// <string> with GCC's -Wrestrict off for the text of that header only.
//
// GCC 12's -Wrestrict reports a copy inside libstdc++'s own std::basic_string (char_traits.h, reached
// when a literal is put before a temporary string, `"=" + text`, and inlined at -O3) as an overlap of
// 2^63 bytes: a false report of the compiler's (GCC bug 105329), not a fault of the code that builds the
// string. The system-header rule does not hide it because it is reported where the code is inlined. A
// diagnostic pragma holds for the text it encloses and GCC looks at every place of an inlined call, so
// the header read here, first, keeps the warning off inside itself, and our own code keeps it on.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop

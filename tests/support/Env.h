#pragma once
// Setting and clearing environment variables in tests, the same way on every platform (POSIX setenv
// does not exist on Windows; _putenv_s also reaches the programs the tests start).
#include <cstdlib>
#include <string>

namespace ocnp::testing {

inline void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), ""); // an empty value removes the variable
#else
    ::unsetenv(name.c_str());
#endif
}

} // namespace ocnp::testing

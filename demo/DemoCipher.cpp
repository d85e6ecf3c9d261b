#include "outside/Utility.h"

#include <string>

namespace ocnp::demo {

std::string defaultEncipher(const std::string& plain) {
    return outside::encipher(plain);
}

} // namespace ocnp::demo

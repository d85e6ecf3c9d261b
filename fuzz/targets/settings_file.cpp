// The settings file: the first two lines of the input name the section and key, the rest is the file.
#include "FuzzSupport.h"
#include "outside/Utility.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string rest(reinterpret_cast<const char*>(data), size);
    auto takeLine = [&rest] {
        const size_t nl = rest.find('\n');
        std::string line = rest.substr(0, nl);
        rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
        return line;
    };
    const std::string section = takeLine();
    const std::string key = takeLine();
    const std::string path = ocnp::fuzz::writeScratchFile("ocnp.ini", rest);
    ocnp::outside::readSetting(path, section, key, "<default>");
    return 0;
}

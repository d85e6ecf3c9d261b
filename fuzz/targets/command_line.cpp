// The command line the suite's menu passes, and the server address start-up reduces to its IP.
#include "startup/CommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ocnp::startup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const CommandLineValues v = parseCommandLine(line);
    for (const char* key : {"@Servidor", "@BaseDatos", "@Usuario", "@Password", "@ParametroAdicional"})
        extractKey(line, key);
    // The address is never longer than the server it comes from.
    const std::string ip = ObtieneIP(line);
    if (ip.size() > line.size()) std::abort();
    ObtieneIP(v.server);
    parametrosDetail(v.server, v.database, v.user, v.UsuarioIngresado);
    obtieneIpDetail(v.server);
    return 0;
}

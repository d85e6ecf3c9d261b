#include "base/AppPaths.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    ocnp::AppPaths::init(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ocnp %s\n", OCNP_VERSION);
            return 0;
        }
    }
    std::printf("ocnp %s\n", OCNP_VERSION);
    return 0;
}

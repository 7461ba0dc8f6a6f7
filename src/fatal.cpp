#include "src/fatal.h"

#include <cstdio>
#include <cstdlib>

void stopWithError(const Error &error) {
    std::fprintf(stderr, "%s\n", error.text().c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

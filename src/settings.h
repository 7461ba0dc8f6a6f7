#pragma once

#include <cstdint>
#include <string>

// What the command line told this process; fixed once the options are read.
struct RuntimeSettings {
    std::int64_t port = 9273;
    std::string password;
    std::int64_t notify = 1;
};

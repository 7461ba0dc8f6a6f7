#pragma once

#include "autorun/registry.h"
#include "base/error.h"

#include <cstdint>
#include <memory>
#include <string>

// What login start registers: the value name and the command line to run.
struct AutoRunEntry {
    std::string Name = "Tandempaste";
    std::string Exec;
};

struct AutoRunQuery {
    bool enabled = false;
    Error error;
};

// Registration under the current user's Run key. Each call opens the key for itself and closes it
// on every path; the key is never created.
namespace autorun {

// Enabled means the value holds exactly this entry's command line.
AutoRunQuery QueryAutoRun(Registry &registry, const AutoRunEntry &entry);
Error EnableAutoRun(Registry &registry, const AutoRunEntry &entry);
Error DisableAutoRun(Registry &registry, const AutoRunEntry &entry);

} // namespace autorun

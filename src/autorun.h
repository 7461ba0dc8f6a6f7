#pragma once

#include <mutex>
#include <string>

// What login start registers: the value name and the command line to run.
struct AutoRunEntry {
    std::string Name = "Tandempaste";
    std::string Exec;
};

// The process's entry, composed at start from its own argument vector; after start it is read
// and replaced only under autoRunEntryLock.
struct AutoRunRecord {
    std::mutex autoRunEntryLock;
    AutoRunEntry entry;
};

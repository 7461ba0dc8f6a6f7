#pragma once

#include "autorun/registry.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

// A Run key held in memory, with the Windows error codes and texts for what can go wrong.
class MemoryRegistry final : public Registry {
public:
    std::error_code openRunKey(std::uint32_t access, std::unique_ptr<RegistryKey> &key) override;

    // What the test arranges and inspects.
    void removeRunKey();                                    // the key itself is missing
    void put(const std::string &name, RegistryValue value); // any type, as stored
    std::optional<RegistryValue> get(const std::string &name);
    void failReadsWith(int code); // every read fails with this Windows error code
    int openKeys();               // keys opened and not yet closed
    std::vector<std::uint32_t> accessRequested();

private:
    friend class MemoryRunKey;
    std::mutex mutex;
    bool runKeyExists = true;
    std::map<std::string, RegistryValue> values;
    int readFailure = 0;
    int open = 0;
    std::vector<std::uint32_t> accesses;
};

// The Windows code's meaning, for errors of the in-memory registry.
const std::error_category &memoryRegistryCategory();

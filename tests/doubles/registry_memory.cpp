/*
 * Keeps a Windows Run key in memory. MemoryRegistry holds the values, the access masks asked for
 * and a count of open keys, and each MemoryRunKey reads and writes them through a reference under
 * the registry's mutex. Errors carry Windows codes in their own category, which maps them to
 * portable conditions and Windows-style messages, so code under test can compare against std::errc
 * or log the text.
 */
#include "tests/doubles/registry_memory.h"

namespace {

// Windows' own codes: 2 is ERROR_FILE_NOT_FOUND, 5 ERROR_ACCESS_DENIED.
constexpr int errorFileNotFound = 2;

// Codes 2 and 5 map to std::errc conditions, so a comparison such as error ==
// std::errc::permission_denied matches. Any other code compares equal only to itself in this
// category.
class Category final : public std::error_category {
public:
    const char *name() const noexcept override { return "registry"; }
    std::error_condition default_error_condition(int code) const noexcept override {
        switch (code) {
        case errorFileNotFound:
            return std::errc::no_such_file_or_directory;
        case 5:
            return std::errc::permission_denied;
        default:
            return {code, *this};
        }
    }
    std::string message(int code) const override {
        switch (code) {
        case 2:
            return "The system cannot find the file specified.";
        case 5:
            return "Access is denied.";
        default:
            return "Registry error " + std::to_string(code) + ".";
        }
    }
};

} // namespace

const std::error_category &memoryRegistryCategory() {
    static const Category category;
    return category;
}

// Holds a reference to its registry, so the registry must outlive every key it hands out.
// Destroying the key undoes the open count taken in openRunKey.
class MemoryRunKey final : public RegistryKey {
public:
    MemoryRunKey(MemoryRegistry &registry, std::uint32_t access)
        : registry(registry), access(access) {}
    ~MemoryRunKey() override {
        std::lock_guard lock(registry.mutex);
        --registry.open;
    }

    std::error_code readValue(const std::string &name, RegistryValue &value) override {
        std::lock_guard lock(registry.mutex);
        // The checks run in this order: missing query right, then a forced read failure, then the
        // lookup. A key opened without query access therefore reports access denied even when
        // reads are set to fail.
        if (!(access & keyQueryValue)) {
            return {5, memoryRegistryCategory()};
        }
        if (registry.readFailure != 0) {
            return {registry.readFailure, memoryRegistryCategory()};
        }
        auto found = registry.values.find(name);
        if (found == registry.values.end()) {
            return {errorFileNotFound, memoryRegistryCategory()};
        }
        value = found->second;
        return {};
    }
    std::error_code writeString(const std::string &name, const std::string &text) override {
        std::lock_guard lock(registry.mutex);
        if (!(access & keySetValue)) {
            return {5, memoryRegistryCategory()};
        }
        registry.values[name] = registryString(text);
        return {};
    }
    std::error_code deleteValue(const std::string &name) override {
        std::lock_guard lock(registry.mutex);
        if (!(access & keySetValue)) {
            return {5, memoryRegistryCategory()};
        }
        // Deleting an absent name reports file not found, the same as reading a missing value.
        if (registry.values.erase(name) == 0) {
            return {errorFileNotFound, memoryRegistryCategory()};
        }
        return {};
    }

private:
    MemoryRegistry &registry;
    std::uint32_t access;
};

std::error_code MemoryRegistry::openRunKey(std::uint32_t access,
                                           std::unique_ptr<RegistryKey> &key) {
    {
        std::lock_guard lock(mutex);
        // The requested access is recorded before the existence check, so refused opens also show
        // up in accessRequested.
        accesses.push_back(access);
        if (!runKeyExists) {
            return {errorFileNotFound, memoryRegistryCategory()};
        }
        // Counted under the lock before the key object is made; the key's destructor takes the
        // count back.
        ++open;
    }
    key = std::make_unique<MemoryRunKey>(*this, access);
    return {};
}

void MemoryRegistry::removeRunKey() {
    std::lock_guard lock(mutex);
    runKeyExists = false;
    values.clear();
}

void MemoryRegistry::put(const std::string &name, RegistryValue value) {
    std::lock_guard lock(mutex);
    values[name] = std::move(value);
}

std::optional<RegistryValue> MemoryRegistry::get(const std::string &name) {
    std::lock_guard lock(mutex);
    auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemoryRegistry::failReadsWith(int code) {
    std::lock_guard lock(mutex);
    readFailure = code;
}

int MemoryRegistry::openKeys() {
    std::lock_guard lock(mutex);
    return open;
}

std::vector<std::uint32_t> MemoryRegistry::accessRequested() {
    std::lock_guard lock(mutex);
    return accesses;
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

// The current user's Run key (HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Run).
// Errors carry the system's own codes and text (ERROR_FILE_NOT_FOUND on Windows, ENOENT for XDG
// autostart entries); a missing key or value compares equal to std::errc::no_such_file_or_directory
// whatever the back end.

inline constexpr std::uint32_t regSz = 1;
inline constexpr std::uint32_t regExpandSz = 2;
inline constexpr std::uint32_t regDword = 4;

inline constexpr std::uint32_t keyQueryValue = 1;
inline constexpr std::uint32_t keySetValue = 2;

// Whether the error says that the key or the value does not exist.
inline bool isMissing(const std::error_code &error) {
    return error == std::errc::no_such_file_or_directory;
}

// A value as stored: its type code and its bytes (strings as UTF-16LE, terminator included when
// the writer stored one).
struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// UTF-8 text as string data of the given type: UTF-16LE with the terminating zero.
RegistryValue registryString(const std::string &text, std::uint32_t type = regSz);

// An open key; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Reads the value as stored, never expanding it. Any thread; blocks only for the system.
    virtual std::error_code readValue(const std::string &name, RegistryValue &value) = 0;
    // Stores text as REG_SZ, terminator included, replacing a value of any type. Any thread;
    // blocks only for the system.
    virtual std::error_code writeString(const std::string &name, const std::string &text) = 0;
    // Removes the value; a missing one is an error (isMissing). Any thread; blocks only for the
    // system.
    virtual std::error_code deleteValue(const std::string &name) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens the Run key with the given access rights; never creates it. Any thread, each call
    // with a key of its own; blocks only for the system.
    virtual std::error_code openRunKey(std::uint32_t access, std::unique_ptr<RegistryKey> &key) = 0;
};

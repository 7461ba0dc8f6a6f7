/*
 * Queries, enables and disables login start by reading, writing or deleting one named string value
 * under the Run key that a Registry opens. Each public function forwards to an internal helper.
 * The helper opens the key with only the access it needs, acts once on the value and lets the
 * unique_ptr close the key on every return. A query counts as enabled only when the stored string,
 * decoded from UTF-16LE, equals the entry's command line.
 */
#include "autorun/autorun.h"

#include "base/utf16.h"

namespace autorun {

namespace {

std::error_code openAutoRunKey(Registry &registry, std::uint32_t access,
                               std::unique_ptr<RegistryKey> &key) {
    return registry.openRunKey(access, key);
}

// String data as stored: UTF-16LE up to the first zero character; an odd last byte is ignored.
std::string textOf(const std::vector<std::uint8_t> &data) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        // Two little-endian bytes make one unit. For example, the bytes 0x41 0x00 0x42 0x00 0x00
        // 0x00 give 'A' and 'B', then stop at the zero unit, so the result is "AB".
        auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return utf16ToUtf8(text);
}

AutoRunQuery queryAutoRun(Registry &registry, const AutoRunEntry &entry) {
    std::unique_ptr<RegistryKey> key;
    if (auto error = openAutoRunKey(registry, keyQueryValue, key)) {
        return {false, Error(error)};
    }
    RegistryValue value;
    if (auto error = key->readValue(entry.Name, value)) {
        // An absent value is not an error. The default AutoRunQuery reports disabled with an empty
        // Error.
        if (isMissing(error)) {
            return {};
        }
        return {false, Error(error)};
    }
    if (value.type != regSz && value.type != regExpandSz) {
        return {false, Error(std::string("unexpected key value type"))};
    }
    // The comparison is exact after conversion, so a value that differs only in case or quoting
    // reads as disabled.
    return {textOf(value.data) == entry.Exec, {}};
}

Error enableAutoRun(Registry &registry, const AutoRunEntry &entry) {
    std::unique_ptr<RegistryKey> key;
    if (auto error = openAutoRunKey(registry, keySetValue, key)) {
        return Error(error);
    }
    if (auto error = key->writeString(entry.Name, entry.Exec)) {
        return Error(error);
    }
    return {};
}

Error disableAutoRun(Registry &registry, const AutoRunEntry &entry) {
    std::unique_ptr<RegistryKey> key;
    if (auto error = openAutoRunKey(registry, keySetValue, key)) {
        return Error(error);
    }
    if (auto error = key->deleteValue(entry.Name)) {
        return Error(error);
    }
    return {};
}

} // namespace

AutoRunQuery QueryAutoRun(Registry &registry, const AutoRunEntry &entry) {
    return queryAutoRun(registry, entry);
}

Error EnableAutoRun(Registry &registry, const AutoRunEntry &entry) {
    return enableAutoRun(registry, entry);
}

Error DisableAutoRun(Registry &registry, const AutoRunEntry &entry) {
    return disableAutoRun(registry, entry);
}

} // namespace autorun

/*
 * Tests the registry wrapper against the real HKEY_CURRENT_USER Run key. Each test gets a value
 * name of its own, built from the test's name and the process id. SetUp opens the key through
 * WindowsRegistry::openRunKey, and TearDown deletes the value with the raw API. Reads go through
 * RegistryKey::readValue, which yields a type and the raw bytes. Expected bytes are built with
 * stored(), so strings are compared as UTF-16LE units plus terminator. Direct RegSetKeyValueW
 * writes play the part of another program's values.
 */
#include "autorun/autorun_windows.h"

#include "platform/windows/system_error_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const wchar_t runKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A string as the registry holds it: UTF-16LE units, then the terminator.
std::vector<std::uint8_t> stored(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    // Each unit becomes two bytes, low byte first: u'ü' (0x00FC) gives FC 00. A surrogate pair is
    // two units, so the emoji gives four bytes.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // Two zero bytes make one UTF-16 terminator, so an empty text gives just {0, 0}. That differs
    // from a value stored with no bytes at all.
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::string processTag() {
    return std::to_string(GetCurrentProcessId());
}

// Each test works on a value of its own in the real Run key (of the private Wine prefix) and
// removes it afterwards.
class WindowsRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs in the same prefix apart. Widening char by char to wchar_t
        // matches the name because the prefix, the gtest test name and the digits are ASCII.
        name = std::string("TandempasteTest.") +
               testing::UnitTest::GetInstance()->current_test_info()->name() + "." + processTag();
        wideName.assign(name.begin(), name.end());
        ASSERT_FALSE(registry.openRunKey(keyQueryValue | keySetValue, key));
    }
    void TearDown() override {
        // The key is closed before the raw delete. The delete's result is ignored, so a test that
        // never wrote its value still tears down.
        key.reset();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, runKeyPath, wideName.c_str());
    }

    // Stores a value directly, as another program would.
    void store(DWORD type, const void *data, DWORD size) {
        ASSERT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, runKeyPath, wideName.c_str(), type, data, size),
            ERROR_SUCCESS);
    }
    RegistryValue read() {
        RegistryValue value;
        // A failed read is only a non-fatal expectation, so the caller still gets a value to
        // compare.
        std::error_code error = key->readValue(name, value);
        EXPECT_FALSE(error) << error.message();
        return value;
    }

    WindowsRegistry registry;
    std::unique_ptr<RegistryKey> key;
    std::string name;
    std::wstring wideName;
};

TEST_F(WindowsRegistryTest, MissingValueIsFileNotFoundWithTheSystemsText) {
    RegistryValue value;
    std::error_code read = key->readValue(name, value);
    EXPECT_EQ(read.value(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(isMissing(read));
    EXPECT_EQ(read.category(), windowsCategory());
    std::string text = read.message();
    ASSERT_FALSE(text.empty());
    // The system's text arrives as one line, with no CR or LF left in it.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // Deleting an absent value is also reported as missing, not as success.
    EXPECT_TRUE(isMissing(key->deleteValue(name)));
}

TEST_F(WindowsRegistryTest, WrittenStringReadsBackWithItsTerminator) {
    struct Case {
        std::string text;
        std::u16string units;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\Tandempaste\\tandempaste.exe\"",
         u"\"C:\\Program Files\\Tandempaste\\tandempaste.exe\""},
        {"", u""},
        {"ünïcødé ✓ 😀", u"ünïcødé ✓ 😀"},
        {std::string(5000, 'x'), std::u16string(5000, u'x')}, // beyond any first guess of a size
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        ASSERT_FALSE(key->writeString(name, c.text));
        RegistryValue value = read();
        EXPECT_EQ(value.type, regSz);
        // writeString takes UTF-8 and stores UTF-16, so the accented letters, the check mark and
        // the surrogate pair all test the conversion.
        EXPECT_EQ(value.data, stored(c.units));
    }
}

TEST_F(WindowsRegistryTest, ValuesOfOtherTypesReadAsStored) {
    const wchar_t expandable[] = L"%SystemRoot%\\system32\\notepad.exe";
    // sizeof includes the terminator, so the bytes match stored() exactly. The %SystemRoot%
    // reference is read back unexpanded.
    store(REG_EXPAND_SZ, expandable, sizeof(expandable));
    RegistryValue value = read();
    EXPECT_EQ(value.type, regExpandSz);
    EXPECT_EQ(value.data, stored(u"%SystemRoot%\\system32\\notepad.exe"));

    DWORD number = 0x12345678;
    store(REG_DWORD, &number, sizeof(number));
    value = read();
    EXPECT_EQ(value.type, regDword);
    // The DWORD's bytes come back as stored, little-endian: 0x12345678 reads as 78 56 34 12.
    EXPECT_EQ(value.data, (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));

    // Stored with no bytes at all, not even a terminator.
    store(REG_SZ, L"", 0);
    value = read();
    EXPECT_EQ(value.type, regSz);
    // readValue returns exactly the stored bytes and adds no terminator of its own.
    EXPECT_TRUE(value.data.empty());
}

TEST_F(WindowsRegistryTest, WriteReplacesAValueOfAnotherType) {
    DWORD number = 1;
    store(REG_DWORD, &number, sizeof(number));
    // writeString replaces a REG_DWORD value of the same name, type included.
    ASSERT_FALSE(key->writeString(name, "now text"));
    RegistryValue value = read();
    EXPECT_EQ(value.type, regSz);
    EXPECT_EQ(value.data, stored(u"now text"));
}

TEST_F(WindowsRegistryTest, DeletedValueIsGone) {
    ASSERT_FALSE(key->writeString(name, "x"));
    EXPECT_FALSE(key->deleteValue(name));
    RegistryValue value;
    EXPECT_TRUE(isMissing(key->readValue(name, value)));
    EXPECT_TRUE(isMissing(key->deleteValue(name)));
}

TEST_F(WindowsRegistryTest, KeyAllowsOnlyTheRequestedAccess) {
    ASSERT_FALSE(key->writeString(name, "x"));
    std::unique_ptr<RegistryKey> reading;
    // A key opened for query access only refuses writes and deletes. value() carries the raw
    // Windows code.
    ASSERT_FALSE(registry.openRunKey(keyQueryValue, reading));
    EXPECT_EQ(reading->writeString(name, "y").value(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reading->deleteValue(name).value(), ERROR_ACCESS_DENIED);

    std::unique_ptr<RegistryKey> writing;
    ASSERT_FALSE(registry.openRunKey(keySetValue, writing));
    RegistryValue value;
    EXPECT_EQ(writing->readValue(name, value).value(), ERROR_ACCESS_DENIED);
    // The refused calls left the value untouched, as read back through the read-write key.
    EXPECT_EQ(read().data, stored(u"x"));
}

TEST(WindowsRegistryMissingKeyTest, OpeningFailsAndCreatesNothing) {
    // The parent key is per process and does not exist. openRunKey must only open, never create,
    // so the parent must still be absent afterwards.
    std::wstring parent = L"Software\\TandempasteTest." + std::to_wstring(GetCurrentProcessId());
    WindowsRegistry registry(parent + L"\\Run");
    std::unique_ptr<RegistryKey> key;
    std::error_code error = registry.openRunKey(keyQueryValue | keySetValue, key);
    EXPECT_TRUE(isMissing(error));
    EXPECT_EQ(key, nullptr);

    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_READ, &opened),
              ERROR_FILE_NOT_FOUND);
    // This is reached only if the check above failed and the parent exists.
    if (opened != nullptr) {
        RegCloseKey(opened);
    }
}

} // namespace

/*
 * Tests autorun's query, enable and disable against MemoryRegistry, an in-memory registry that
 * records the access rights asked for and the keys left open. Each test checks the result or error
 * text and that no key stays open. The query table also checks that a query leaves the stored
 * value as it was.
 */
#include "autorun/autorun.h"
#include "tests/doubles/registry_memory.h"

#include <gtest/gtest.h>

namespace {

// The command line carries its own quotes, and a stored value must match this text exactly to
// count as enabled.
const AutoRunEntry entry{.Name = "Tandempaste",
                         .Exec = R"("C:\Program Files\tp.exe" -port 9273 -notify 1 -password "")"};

// Only the low byte of number is stored, which is enough for the small values used here.
RegistryValue dword(std::uint32_t number) {
    return {regDword, {static_cast<std::uint8_t>(number), 0, 0, 0}};
}

struct QueryCase {
    const char *name;
    std::optional<RegistryValue> stored;
    bool enabled;
    std::string error;
};

// A string or expandable string counts as enabled only when its text, up to the first zero and
// unexpanded, equals entry.Exec. Empty data is simply not enabled, and other value types give an
// error.
TEST(AutoRunComponent, QueryReadsTheValueAsStored) {
    auto withJunkAfterNul = registryString(entry.Exec);
    auto junk = registryString("junk");
    // Appending a second encoded string places text after the first terminator, which the query
    // must ignore.
    withJunkAfterNul.data.insert(withJunkAfterNul.data.end(), junk.data.begin(), junk.data.end());
    auto oddLength = registryString(entry.Exec);
    oddLength.data.pop_back(); // the terminator's second byte is missing

    const QueryCase cases[] = {
        {"no value", std::nullopt, false, ""},
        {"the same command line", registryString(entry.Exec), true, ""},
        {"another command line", registryString("tp.exe -port 1"), false, ""},
        {"case counts",
         registryString(R"("C:\PROGRAM FILES\tp.exe" -port 9273 -notify 1 -password "")"), false,
         ""},
        {"expandable string, not expanded", registryString(entry.Exec, regExpandSz), true, ""},
        {"expandable string holding a variable",
         registryString("%ProgramFiles%\\tp.exe", regExpandSz), false, ""},
        {"text ends at the first zero", withJunkAfterNul, true, ""},
        {"without its last byte", oddLength, true, ""},
        {"empty data", RegistryValue{regSz, {}}, false, ""},
        {"a number", dword(1), false, "unexpected key value type"},
        {"binary", RegistryValue{3, {1, 2}}, false, "unexpected key value type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRegistry registry;
        if (c.stored) {
            registry.put(entry.Name, *c.stored);
        }
        auto result = autorun::QueryAutoRun(registry, entry);
        EXPECT_EQ(result.enabled, c.enabled);
        EXPECT_EQ(result.error.text(), c.error);
        EXPECT_EQ(registry.openKeys(), 0);
        // A query asks only for the right to read values, never for write access.
        EXPECT_EQ(registry.accessRequested(), std::vector<std::uint32_t>{keyQueryValue});
        EXPECT_EQ(registry.get(entry.Name).has_value(), c.stored.has_value()) << "left as it was";
    }
}

// Enable overwrites a value of another type with a plain string and leaves other names in the key
// alone.
TEST(AutoRunComponent, EnableWritesTheCommandLineOverAnyValue) {
    MemoryRegistry registry;
    registry.put(entry.Name, dword(7));
    registry.put("Other", registryString("other.exe"));

    EXPECT_FALSE(autorun::EnableAutoRun(registry, entry));
    EXPECT_EQ(registry.get(entry.Name)->type, regSz);
    EXPECT_EQ(registry.get(entry.Name)->data, registryString(entry.Exec).data)
        << "UTF-16 with its terminator";
    auto query = autorun::QueryAutoRun(registry, entry);
    EXPECT_TRUE(query.enabled);
    EXPECT_FALSE(query.error);
    EXPECT_TRUE(registry.get("Other").has_value());
    EXPECT_EQ(registry.openKeys(), 0);
    EXPECT_EQ(registry.accessRequested().front(), keySetValue);
}

TEST(AutoRunComponent, DisableRemovesTheValueAndReportsAMissingOne) {
    MemoryRegistry registry;
    registry.put(entry.Name, registryString("whatever it holds"));
    EXPECT_FALSE(autorun::DisableAutoRun(registry, entry));
    EXPECT_FALSE(registry.get(entry.Name).has_value());

    auto again = autorun::DisableAutoRun(registry, entry);
    // Removing a value that is already gone fails with the not-found text instead of reporting
    // success.
    EXPECT_EQ(again.text(), "The system cannot find the file specified.");
    EXPECT_EQ(registry.openKeys(), 0);
    EXPECT_EQ(registry.accessRequested(), (std::vector<std::uint32_t>{keySetValue, keySetValue}));
}

// With the Run key gone, every call fails and none of them creates the key.
TEST(AutoRunComponent, AMissingRunKeyIsAnErrorAndIsNotCreated) {
    MemoryRegistry registry;
    registry.removeRunKey();
    auto query = autorun::QueryAutoRun(registry, entry);
    EXPECT_FALSE(query.enabled);
    EXPECT_EQ(query.error.text(), "The system cannot find the file specified.");
    EXPECT_EQ(autorun::EnableAutoRun(registry, entry).text(),
              "The system cannot find the file specified.");
    EXPECT_EQ(autorun::DisableAutoRun(registry, entry).text(),
              "The system cannot find the file specified.");
    EXPECT_FALSE(registry.get(entry.Name).has_value());
}

TEST(AutoRunComponent, AFailedReadIsReportedAndTheKeyClosed) {
    MemoryRegistry registry;
    registry.put(entry.Name, registryString(entry.Exec));
    // Reads fail with code 5, whose text the query must pass on as its error, and the key must
    // still be closed afterwards.
    registry.failReadsWith(5);
    auto query = autorun::QueryAutoRun(registry, entry);
    EXPECT_FALSE(query.enabled);
    EXPECT_EQ(query.error.text(), "Access is denied.");
    EXPECT_EQ(registry.openKeys(), 0);
}

} // namespace

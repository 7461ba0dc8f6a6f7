#include "fuzz/percent_escape.h"
#include "src/server/form.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

} // namespace

// Any body is read without a crash; the fields are named, no longer than the body, keep their
// first value, and written out again with every byte escaped they read back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    const FormFields fields = parseUrlEncodedForm(body);
    std::size_t total = 0;
    std::string escaped;
    for (const auto &[name, value] : fields) {
        check(!name.empty());
        total += name.size() + value.size();
        escaped += (escaped.empty() ? "" : "&") + escapeEveryByte(name) + "=" +
                   escapeEveryByte(value, false);
    }
    check(total <= body.size());
    check(parseUrlEncodedForm(escaped) == fields);
    // The same pairs again add no field and change no value.
    check(parseUrlEncodedForm(std::string(body) + "&" + std::string(body)) == fields);
    // Text without escapes, separators or a plus is its own value.
    if (body.find_first_of("%&+") == std::string_view::npos) {
        const auto read = parseUrlEncodedForm("field=" + std::string(body));
        check(read.size() == 1 && read.at("field") == body);
    }
    return 0;
}

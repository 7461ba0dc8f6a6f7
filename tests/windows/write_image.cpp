// Writes a PNG file onto the clipboard through WindowsClipboard, in a process of its own so that
// the peak memory it reports belongs to that one write:
//   write_image.exe IMAGE.png REPORT
// The report holds, on its first line, how many bytes the write raised the process's memory at
// its peak above what it used before; the rest is the write's error, empty when it succeeded.
#include "platform/windows/clipboard_windows.h"

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Memory {
    std::uint64_t workingSet = 0;
    std::uint64_t peakWorkingSet = 0;
    std::uint64_t committed = 0;
    std::uint64_t peakCommitted = 0;
};

Memory memoryNow() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return {};
    }
    return {counters.WorkingSetSize, counters.PeakWorkingSetSize, counters.PagefileUsage,
            counters.PeakPagefileUsage};
}

std::uint64_t rise(std::uint64_t before, std::uint64_t peak) {
    return peak > before ? peak - before : 0;
}

} // namespace

int main() {
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) {
        return 2;
    }
    const std::filesystem::path imagePath(arguments[1]);
    const std::filesystem::path reportPath(arguments[2]);
    LocalFree(arguments);

    std::ifstream file(imagePath, std::ios::binary);
    if (!file.is_open()) {
        return 3;
    }
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WindowsClipboard clipboard;
    if (clipboard.init()) {
        return 4;
    }

    const Memory before = memoryNow();
    const Error error = clipboard.write(ClipboardKind::image, png);
    const Memory after = memoryNow();
    // Windows counts memory committed but not yet touched in the peak commit; Wine gives the peak
    // of the working set only (its peak commit is the current one). Either peak counts from the
    // use before the write, so startup's own peak can only make the figure larger.
    const std::uint64_t peak = std::max(rise(before.workingSet, after.peakWorkingSet),
                                        rise(before.committed, after.peakCommitted));

    std::ofstream report(reportPath, std::ios::binary | std::ios::trunc);
    report << peak << '\n' << error.text();
    return report.good() ? 0 : 5;
}

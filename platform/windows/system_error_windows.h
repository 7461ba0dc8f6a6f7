#pragma once

#include <windows.h>

#include <system_error>

// Windows error codes, with the system's own text for each.
const std::error_category &windowsCategory();

inline std::error_code windowsError(DWORD code) {
    return {static_cast<int>(code), windowsCategory()};
}

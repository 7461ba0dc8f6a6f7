#pragma once

#include <windows.h>

#include <memory>
#include <string_view>
#include <type_traits>

struct IconDestroyer {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

// The icon of a .ico file (its bytes) whose image suits width x height best; null when the bytes
// are no icon file. Any thread.
IconHandle iconFromFile(std::string_view icoBytes, int width, int height);

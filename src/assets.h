#pragma once

#include <string_view>

// Files from assets/, built into the program.
namespace assets {
std::string_view icon();          // Windows icon file, one 32x32 image
std::string_view shortcutsPng();  // QR code of the phone shortcut's link
std::string_view guideTemplate(); // the guide page's HTML template
std::string_view shortcutsUrl();  // the phone shortcut's share link (set at build time)
} // namespace assets

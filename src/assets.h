#pragma once

#include <string_view>

// Files from assets/, built into the program.
namespace assets {
std::string_view icon();          // Windows icon file, one 32x32 image
std::string_view shortcutsPng();  // QR code of the phone shortcut's link
std::string_view guideTemplate(); // the guide page's HTML template
std::string_view shortcutsUrl();  // the phone shortcut's share link (set at build time)
// The link development builds carry: it leads to no published shortcut.
std::string_view placeholderShortcutsUrl();
std::string_view phoneTemplate(); // the HTML page that shows the phone recipe
std::string_view phoneRecipe();   // docs/phone.md: building the shortcut by hand, the protocol
std::string_view version();       // the program's version, "1.0.0" (from CMakeLists.txt)
} // namespace assets

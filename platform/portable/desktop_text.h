#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text handed to the desktop (notifications, menus), which takes only valid UTF-8.

// The text up to its first NUL, with each ill-formed UTF-8 part replaced by U+FFFD.
std::string cleanText(std::string_view text);

// cleanText, shortened as the Windows balloon shortens it: to at most maxUnits UTF-16 code units
// without splitting a surrogate pair.
std::string fittedText(std::string_view text, std::size_t maxUnits);

// The balloon's limits, without the terminating NUL of its fields.
constexpr std::size_t notificationTitleUnits = 63;
constexpr std::size_t notificationMessageUnits = 255;

// Text that a markup reader shows literally: &, < and > as entities.
std::string escapeMarkup(std::string_view text);

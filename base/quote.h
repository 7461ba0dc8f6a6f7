#pragma once

#include <string>
#include <string_view>

// Text from outside shown in a message or a log line, so that it can neither forge a line nor
// drive a terminal: quotes, backslashes, control and invisible characters and bytes that are not
// UTF-8 are written as escapes (\n, \x1b, \u200b, ...), like Go's %q.
std::string escapeForMessage(std::string_view value);
// The same between double quotes.
std::string quoteForMessage(std::string_view value);

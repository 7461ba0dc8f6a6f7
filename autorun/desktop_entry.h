#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The freedesktop.org desktop-entry format as the XDG autostart entries use it: pure text in and
// out, no file system.

// The key that keeps the stored command line as it was given, since Exec cannot give it back.
inline constexpr std::string_view desktopCommandLineKey = "X-Tandempaste-CommandLine";

// "<name>.desktop", each character of the name outside [A-Za-z0-9._-] written as '_'.
std::string desktopEntryFileName(const std::string &name);

// A string value as written: blanks at either end as \s, and \, line feed, tab and carriage
// return escaped, since readers trim blanks and a line ends the value.
std::string escapeDesktopValue(std::string_view text);
// The value back; a backslash that starts no known escape is kept as written.
std::string unescapeDesktopValue(std::string_view text);

// The Exec value that runs these arguments: each one quoted when it is empty or holds a character
// the launcher treats specially, '%' doubled, then escaped as a string value.
std::string desktopExecLine(const std::vector<std::string> &args);

// A whole entry: Type, Name, Exec and the command line kept as it was given.
std::string desktopEntry(const std::string &name, const std::string &commandLine,
                         const std::vector<std::string> &args);

using DesktopKeys = std::map<std::string, std::string, std::less<>>;
// The keys of the [Desktop Entry] group with their values as written (blanks before the value
// dropped); comments, other groups and lines without '=' are skipped.
DesktopKeys parseDesktopEntry(std::string_view text);

// Whether the desktop skips the entry at login (Hidden or X-GNOME-Autostart-enabled off).
bool desktopSkipsEntry(const DesktopKeys &keys);

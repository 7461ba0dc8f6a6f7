#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows command-line quoting. The strings are UTF-8; every character that matters here is ASCII,
// so working on bytes is safe.

// Joins the arguments with one blank. An argument that is empty or holds a blank, a tab or a double
// quote is enclosed in double quotes; inside, a double quote is written as backslash + quote and
// the backslashes standing before a double quote or before the closing quote are doubled. Other
// arguments are copied unchanged. A program path holds no quote and does not end in a backslash,
// so it also reads back under the first-element rule of splitCommandLine.
std::string composeCommandLine(const std::vector<std::string> &args);

// Splits a command line as CommandLineToArgvW does. The first element, the program path, ends at
// the next quote when it starts with one, else at the next blank or tab, without backslash
// processing. After it: blanks and tabs separate outside quotes; 2n backslashes + quote give n
// backslashes and the quote toggles quoting; 2n+1 backslashes + quote give n backslashes and a
// literal quote; other backslashes are literal; inside quotes a doubled quote gives a literal quote
// and ends the quoting. An empty line gives an empty vector (the caller then uses the executable's
// own path).
std::vector<std::string> splitCommandLine(std::string_view line);

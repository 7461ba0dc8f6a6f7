#pragma once

#include <string>
#include <string_view>

// The escapers behind the contexts. Each writes ill-formed UTF-8 as U+FFFD.
// HTML text or a quoted attribute value: < > & " ' escaped, NUL as U+FFFD.
std::string escapeHtml(std::string_view text);
// A URL for a quoted attribute: http, https and relative addresses only, anything else becomes
// "about:invalid"; bytes that do not belong in a URL are percent-encoded, then HTML-escaped.
std::string escapeUrlAttribute(std::string_view text);
// A double-quoted JavaScript string literal that can stand anywhere in a <script>: quotes,
// backslash, < > &, control characters, U+2028 and U+2029 as \uXXXX.
std::string quoteJsString(std::string_view text);
// The value itself when it is an allowed bare attribute ("checked") or empty; otherwise nothing.
std::string bareAttribute(std::string_view text);

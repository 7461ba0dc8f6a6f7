#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The boundary parameter of a "multipart/form-data" Content-Type value (1 to 70 characters,
// quoted or not), or nothing when it is missing.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// The text fields of a multipart/form-data body, each with the first value it was given. Parts
// that carry a file name are files and are left out. Nothing when the body is malformed: no
// opening or closing delimiter, a part whose headers do not end, or a part without a form-data
// Content-Disposition that names it.
std::optional<std::map<std::string, std::string>> parseMultipartForm(std::string_view body,
                                                                     std::string_view boundary);

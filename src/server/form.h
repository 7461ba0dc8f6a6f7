#pragma once

#include "src/server/http_message.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

using FormFields = std::map<std::string, std::string>;

// The fields of a form sent in a request body, URL-encoded or multipart, each with the first value
// it was given. Fields in the URL's query are not read; a body of any other type has no fields.
// Nothing when a multipart body is malformed.
std::optional<FormFields> readFormBody(const HttpRequest &request);

// An "application/x-www-form-urlencoded" body: "+" is a blank, "%XX" a byte; a pair whose escape
// is broken is skipped, and so is a pair with an empty name.
FormFields parseUrlEncodedForm(std::string_view body);

#pragma once

#include "src/server/http_message.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Compact JSON with members in byte order, <, >, &, U+2028 and U+2029 escaped, and bytes that are
// not valid UTF-8 written as U+FFFD.
std::string encodeJson(const nlohmann::json &value);

void replyJson(HttpResponse &response, int status, const nlohmann::json &value);
// {"error": message}
void replyError(HttpResponse &response, int status, std::string_view message);
// A reply without a body.
void replyStatus(HttpResponse &response, int status);

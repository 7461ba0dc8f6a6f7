#pragma once

#include "src/server/http_message.h"

#include <exception>
#include <string>

// The report of a handler that failed: the request line, its headers but the password, and what
// went wrong. It goes to standard error; the reply becomes 500.
std::string recoveryReport(const HttpRequest &request, std::exception_ptr failure);

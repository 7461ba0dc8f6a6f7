#pragma once

#include <httplib.h>

#include <map>
#include <string>
#include <string_view>

// The fields of a form sent in a request body, URL-encoded or multipart, each with the first value
// it was given. Fields in the URL's query are not read; a body of any other type has no fields.
std::map<std::string, std::string> readFormBody(const httplib::Request &request);

// An "application/x-www-form-urlencoded" body: "+" is a blank, "%XX" a byte; a pair whose escape
// is broken is skipped, and so is a pair with an empty name.
std::map<std::string, std::string> parseUrlEncodedForm(std::string_view body);

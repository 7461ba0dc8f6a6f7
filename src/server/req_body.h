#pragma once

#include <string>
#include <string_view>

// The JSON body of a push: {"data": "..."}.
struct ReqBody {
    std::string Data;
};

struct ReqBodyRead {
    ReqBody body;
    bool ok = false;
};

// Reads the first JSON value of the text the way Go's json.Decoder fills
// struct { Data string `json:"data"` }: whatever follows that value is not looked at; the value
// must be an object or null; the member named "data" in any ASCII letter case (the last one wins)
// must be a string or null; other members may hold any valid JSON. Bytes that are not UTF-8 and
// unpaired surrogate escapes become U+FFFD. ok is false on a syntax error, an empty body, a value
// of another kind or a "data" that is not a string.
ReqBodyRead readReqBody(std::string_view text);

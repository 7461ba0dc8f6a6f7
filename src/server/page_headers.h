#pragma once

#include "src/server/http_message.h"

// The guide page and the settings form's replies are never cached and never shown inside another
// site's frame.
inline void addPageHeaders(HttpResponse &response) {
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Content-Security-Policy", "frame-ancestors 'none'");
}

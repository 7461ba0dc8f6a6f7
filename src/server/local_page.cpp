/*
 * Adds the page headers first, so even the bodiless 403 carries them; the peer address and a
 * present Host must both pass the loopback checks.
 */
#include "src/server/local_page.h"

#include "src/server/json_reply.h"
#include "src/server/loopback.h"
#include "src/server/page_headers.h"

bool admitLocalPage(Exchange &exchange) {
    addPageHeaders(exchange.response);
    auto host = exchange.request.findHeader("Host");
    if (!isLoopbackAddress(exchange.request.remoteAddr) || !host || !isLoopbackHost(*host)) {
        replyStatus(exchange.response, 403);
        return false;
    }
    return true;
}

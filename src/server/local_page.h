#pragma once

#include "src/server/router.h"

// The pages for this computer's browser (the guide page, the phone recipe): they show the
// password or lead to it. Adds the page headers; answers 403 with an empty body and returns false
// unless the peer is this computer and the Host header one of its loopback names, so that a
// foreign name resolved to 127.0.0.1 (DNS rebinding) cannot read them.
bool admitLocalPage(Exchange &exchange);

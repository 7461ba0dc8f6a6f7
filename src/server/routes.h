#pragma once

#include "src/server/router.h"

struct App;

// The route table, in this order: the host check for every request; the icon, the QR code, the
// guide page and the phone recipe; then the gate (client name, password); then the clipboard and
// settings routes; then the reply to requests that match no route.
Router setupRouter(App &app);

#pragma once

#include "src/app.h"
#include "src/server/router.h"

// GET /get: what the PC last captured, with its version.
void getHandler(App &app, Exchange &exchange);
// POST /set: a phone's content onto the PC's clipboard, under the phone's version.
void setHandler(App &app, Exchange &exchange);
void setTextHandler(App &app, Exchange &exchange);
void setImageHandler(App &app, Exchange &exchange);

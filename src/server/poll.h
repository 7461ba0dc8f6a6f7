#pragma once

#include "src/app.h"
#include "src/server/router.h"

// GET /poll: compares the phone's version with the PC's and answers "ok", hands over newer PC
// content, or reports that the phone holds newer content ("conflict").
void pollHandler(App &app, Exchange &exchange);

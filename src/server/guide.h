#pragma once

#include "src/app.h"
#include "src/html_template.h"
#include "src/server/router.h"

// GET /: the guide page, for this computer only.
void guideHandler(App &app, Exchange &exchange, const HtmlTemplate &guide);

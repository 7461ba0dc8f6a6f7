#pragma once

#include "src/app.h"
#include "src/html_template.h"
#include "src/server/router.h"

// GET /phone: the phone recipe (docs/phone.md) as text in a page, for this computer only.
void phonePageHandler(App &app, Exchange &exchange, const HtmlTemplate &page);

#pragma once

#include "platform/tray.h"
#include "src/app.h"

#include <functional>

// Sets the icon and tooltip, builds the menu (Guide, a separator, Autorun, Exit) and starts the
// loop that handles its clicks on a thread of its own. `cancel` cancels the run context.
void setupTray(App &app, TrayFacility &tray, std::function<void()> cancel);

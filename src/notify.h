#pragma once

#include "src/app.h"

#include <string>

// Shows a transfer notification unless notifications are switched off; a refusal is logged.
void SendNotification(App &app, const std::string &title, const std::string &message);

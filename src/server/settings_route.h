#pragma once

#include "src/app.h"
#include "src/server/router.h"

#include <optional>
#include <string_view>

// POST /settings: checks the form and restarts the program with the new options once the reply
// has gone out.
void settingsHandler(App &app, Exchange &exchange);

// Printable ASCII without a blank at either end: what the phone's HTTP client can send.
bool isSendablePassword(std::string_view password);

// The port field's number when it is a base-10 integer (optional sign, digits only) from 1 to
// 65535.
std::optional<int> parsePortField(std::string_view text);
